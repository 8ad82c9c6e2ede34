// The sending side of Telnet with the COM port option.

#include "serial/telnet_codes.h"

namespace ethconf::telnet {

void AppendData(ByteString& wire, ByteView data, bool binary) {
  for (const std::uint8_t byte : data) {
    wire.push_back(byte);
    // A doubled IAC marks a data 0xFF rather than a command's start: data FF 41 goes out as FF FF
    // 41.
    if (byte == kIac) {
      wire.push_back(kIac);
    } else if (byte == '\r' && !binary) {
      // Without binary, a lone "\r" goes out as 0D 00.
      wire.push_back(0);
    }
  }
}

void AppendOption(ByteString& wire, std::uint8_t verb, std::uint8_t option) {
  wire.insert(wire.end(), {kIac, verb, option});
}

void AppendComPortCommand(ByteString& wire, std::uint8_t command, ByteView value) {
  wire.insert(wire.end(), {kIac, kSb, kComPort, command});
  // Sent as binary, so a 0x0D in the value gets no null byte.
  AppendData(wire, value, true);
  wire.insert(wire.end(), {kIac, kSe});
}

}  // namespace ethconf::telnet

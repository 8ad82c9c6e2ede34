#pragma once
// Telnet commands and options, the COM port option's commands, and the sending side: data with
// every 0xFF doubled, option requests and COM port commands.

#include <cstdint>
#include <span>

#include "protocol/byte_string.h"

namespace ethconf::telnet {

// Commands, each after the escape byte IAC.
inline constexpr std::uint8_t kIac = 0xFF;
inline constexpr std::uint8_t kDont = 0xFE;
inline constexpr std::uint8_t kDo = 0xFD;
inline constexpr std::uint8_t kWont = 0xFC;
inline constexpr std::uint8_t kWill = 0xFB;
inline constexpr std::uint8_t kSb = 0xFA;  // subnegotiation begins
inline constexpr std::uint8_t kSe = 0xF0;  // subnegotiation ends

// Options.
inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kEcho = 1;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPort = 44;

// COM port option commands from the client; the server answers a command with its number plus
// kAnswerOffset and the value it has put into effect.
enum TComPortCommand : std::uint8_t {
  kSetBaudRate = 1,
  kSetDataSize = 2,
  kSetParity = 3,
  kSetStopSize = 4,
  kSetControl = 5,
  kNotifyLineState = 6,
  kNotifyModemState = 7,
  kFlowControlSuspend = 8,
  kFlowControlResume = 9,
  kSetLineStateMask = 10,
  kSetModemStateMask = 11,
  kPurgeData = 12,
};
inline constexpr std::uint8_t kAnswerOffset = 100;
inline constexpr std::uint8_t kLastCommand = kPurgeData;

// Values of the COM port commands that this tool sends.
inline constexpr std::uint8_t kParityNone = 1;
inline constexpr std::uint8_t kStopSizeOne = 1;
inline constexpr std::uint8_t kControlNoFlowOutbound = 1;
inline constexpr std::uint8_t kControlDtrOn = 8;
inline constexpr std::uint8_t kControlDtrOff = 9;
inline constexpr std::uint8_t kControlRtsOn = 11;
inline constexpr std::uint8_t kControlRtsOff = 12;
inline constexpr std::uint8_t kControlNoFlowInbound = 14;
inline constexpr std::uint8_t kPurgeReceive = 1;   // what the server received from the line
inline constexpr std::uint8_t kPurgeTransmit = 2;  // what the server has yet to send on the line
inline constexpr std::uint8_t kPurgeBoth = 3;

// Appends data as it goes on the wire: every 0xFF doubled, and, unless binary transmission is
// in effect, every carriage return followed by a null byte as plain Telnet wants it.
void AppendData(ByteString& wire, ByteView data, bool binary);

// Appends IAC verb option.
void AppendOption(ByteString& wire, std::uint8_t verb, std::uint8_t option);

// Appends a COM port command with its value (every 0xFF of the value doubled).
void AppendComPortCommand(ByteString& wire, std::uint8_t command, ByteView value);

}  // namespace ethconf::telnet

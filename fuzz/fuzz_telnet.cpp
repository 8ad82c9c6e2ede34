// The receiving side of Telnet with the COM port option, as a serial device server talks to it:
// data interleaved with option requests, COM port answers and other commands, in any order,
// must come out byte for byte; every request gets at most one fitting answer and a repeated one
// none; each COM port answer is kept as sent. Arbitrary bytes must merely never break it.

#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "serial/telnet_codes.h"
#include "serial/telnet_receiver.h"

using namespace ethconf;
using namespace ethconf::fuzz;
using namespace ethconf::telnet;

namespace {

// Options the tool takes up on its side, and those it lets the server take up.
bool WeMayEnable(std::uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead || option == kComPort;
}
bool ServerMayEnable(std::uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead;
}

void CheckAnswer(const ByteString& replies, std::uint8_t verb, std::uint8_t option) {
  if (replies.empty()) {
    return;
  }
  Check(replies.size() == 3 && replies[0] == kIac && replies[2] == option,
        "a request is answered by one option triple for the same option");
  const bool aboutUs = verb == kDo || verb == kDont;
  const std::uint8_t answer = replies[1];
  if (aboutUs) {
    Check(answer == kWill || answer == kWont, "a DO or DONT is answered with WILL or WONT");
    Check(answer == kWont || WeMayEnable(option), "the tool takes up only its own options");
  } else {
    Check(answer == kDo || answer == kDont, "a WILL or WONT is answered with DO or DONT");
    Check(answer == kDont || ServerMayEnable(option), "the server may not echo or more");
  }
  Check((answer == kWill || answer == kDo) == (verb == kDo || verb == kWill) || answer == kWont ||
            answer == kDont,
        "an answer never switches on what the server switched off");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzInput input(ByteView(data, size));
  TTelnetReceiver receiver;
  const std::uint8_t mode = input.Byte();
  if ((mode & 0x02U) != 0) {
    (void)receiver.StartNegotiation();
  }
  if ((mode & 0x01U) != 0) {
    // Whatever arrives: no crash, and never more data out than bytes in.
    const ByteView bytes = input.Rest();
    ByteString out;
    ByteString replies;
    receiver.Feed(bytes, out, replies);
    Check(out.size() <= bytes.size(), "escapes never add data");
    return 0;
  }

  bool serverBinary = false;  // what the server's data encoding follows
  ByteString sent;            // the data the server meant
  ByteString received;
  while (!input.Empty()) {
    ByteString wire;
    ByteString replies;
    switch (input.Byte() % 5) {
      case 0:
      case 1: {
        const ByteView chunk = input.Bytes(input.Pick(64));
        sent.insert(sent.end(), chunk.begin(), chunk.end());
        AppendData(wire, chunk, serverBinary);
        receiver.Feed(wire, received, replies);
        Check(replies.empty(), "data is never answered");
        break;
      }
      case 2: {
        static constexpr std::uint8_t kVerbs[] = {kWill, kWont, kDo, kDont};
        const std::uint8_t verb = kVerbs[input.Pick(3)];
        const std::uint8_t option = input.Flag() ? input.Byte() : input.Byte() % 4;
        AppendOption(wire, verb, option);
        receiver.Feed(wire, received, replies);
        CheckAnswer(replies, verb, option);
        if (option == kBinary && (verb == kWill || verb == kWont)) {
          serverBinary = verb == kWill;
        }
        ByteString again;
        receiver.Feed(wire, received, again);
        // Only a refusal is repeated: the option stays off, and saying so again starts nothing.
        Check(again.empty() || (again == replies && (again[1] == kWont || again[1] == kDont)),
              "a request that changes nothing is not agreed to again, so nothing loops");
        break;
      }
      case 3: {
        const std::uint8_t command = static_cast<std::uint8_t>(1 + input.Pick(kLastCommand - 1));
        const ByteView value = input.Bytes(input.Pick(70));
        AppendComPortCommand(wire, static_cast<std::uint8_t>(kAnswerOffset + command), value);
        receiver.Feed(wire, received, replies);
        Check(replies.empty(), "a COM port answer is not answered");
        if (value.size() + 2 <= TTelnetReceiver::kMaxSubnegotiation) {
          const auto& kept = receiver.Answer(command);
          Check(kept.has_value() && *kept == ByteString(value.begin(), value.end()),
                "a COM port answer is kept as the server sent it");
          if (command == kFlowControlSuspend || command == kFlowControlResume) {
            Check(receiver.OutputSuspended() == (command == kFlowControlSuspend),
                  "the server's flow control is followed");
          }
        }
        break;
      }
      default: {
        // NOP, data mark, break, interrupt, abort output, are you there, erase character, erase
        // line, go ahead: commands without options that carry nothing for a byte stream.
        wire = {kIac, static_cast<std::uint8_t>(241 + input.Pick(8))};
        receiver.Feed(wire, received, replies);
        break;
      }
    }
  }
  Check(received == sent, "the data comes through byte for byte");
  return 0;
}

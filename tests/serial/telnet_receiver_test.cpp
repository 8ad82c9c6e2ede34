// The Telnet receiving side fed with the bytes servers send, and the sending side's escapes.

#include "serial/telnet_receiver.h"

#include <gtest/gtest.h>

#include <random>

#include "serial/telnet_codes.h"

namespace ethconf {
namespace {

using namespace telnet;
using TState = TTelnetReceiver::TOptionState;

// Holds what one Feed call produced: the payload bytes handed on as data, and the bytes the
// receiver wants sent back to the peer.
struct TFed {
  ByteString Data;
  ByteString Replies;
};

// Each call collects into fresh buffers, so a result shows only what this batch of bytes produced,
// not what earlier feeds left.
TFed Feed(TTelnetReceiver& receiver, const ByteString& bytes) {
  TFed fed;
  receiver.Feed(bytes, fed.Data, fed.Replies);
  return fed;
}

// Adds no escaping to the body, so a body that must carry 0xFF has to be written out by hand, as
// the baud-rate test does.
ByteString Sub(ByteString body) {
  ByteString wire = {kIac, kSb, kComPort};
  wire.insert(wire.end(), body.begin(), body.end());
  wire.insert(wire.end(), {kIac, kSe});
  return wire;
}

TEST(TelnetReceiver, Ser2netOpeningAfterOurRequestsLeavesOnlyEchoToRefuse) {
  TTelnetReceiver receiver;
  // StartNegotiation both offers and asks, so the option stays Pending until the peer's answers
  // come in.
  EXPECT_EQ(receiver.StartNegotiation(),
            (ByteString{kIac, kWill, kBinary, kIac, kWill, kSuppressGoAhead, kIac, kWill, kComPort,
                        kIac, kDo, kBinary, kIac, kDo, kSuppressGoAhead}));
  EXPECT_EQ(receiver.ComPort(), TState::Pending);
  // What Debian's ser2net sends on a telnet(rfc2217) accepter, then its modem state.
  const TFed fed =
      Feed(receiver, {255, 251, 3,   255, 253, 3,   255, 251, 1,   255, 254, 1, 255, 253,
                      0,   255, 251, 0,   255, 253, 44,  255, 250, 44,  107, 0, 255, 240});
  EXPECT_EQ(fed.Data, ByteString{});
  // Only echo draws a reply: every other request in the server's opening matches what
  // StartNegotiation already offered or asked, and such matches are not answered.
  EXPECT_EQ(fed.Replies, (ByteString{kIac, kDont, kEcho}));
  EXPECT_EQ(receiver.ComPort(), TState::Accepted);
  EXPECT_TRUE(receiver.SendsBinary());
  // The trailing subnegotiation is a server answer, stored under its command with the body as
  // value.
  EXPECT_EQ(receiver.Answer(kNotifyModemState), ByteString{0});
}

TEST(TelnetReceiver, AnswersUnaskedRequestsOnceAndRefusesUnknownOptions) {
  TTelnetReceiver receiver;
  constexpr std::uint8_t kTerminalType = 24;
  TFed fed = Feed(receiver, {kIac, kDo, kComPort, kIac, kDo, kTerminalType, kIac, kWill, kBinary,
                             kIac, kWill, kEcho, kIac, kDont, kTerminalType});
  EXPECT_EQ(fed.Replies, (ByteString{kIac, kWill, kComPort, kIac, kWont, kTerminalType, kIac, kDo,
                                     kBinary, kIac, kDont, kEcho}));
  EXPECT_EQ(receiver.ComPort(), TState::Accepted);
  // Requests for what is already in effect are not answered, so the two ends cannot loop.
  fed = Feed(receiver, {kIac, kDo, kComPort, kIac, kWill, kBinary});
  EXPECT_EQ(fed.Replies, ByteString{});
  // Switching off is agreed to once.
  fed = Feed(receiver, {kIac, kDont, kComPort, kIac, kDont, kComPort});
  EXPECT_EQ(fed.Replies, (ByteString{kIac, kWont, kComPort}));
  EXPECT_EQ(receiver.ComPort(), TState::Pending);
}

TEST(TelnetReceiver, RefusalOfTheComPortOptionIsKept) {
  TTelnetReceiver receiver;
  receiver.StartNegotiation();
  const TFed fed = Feed(receiver, {kIac, kDont, kComPort, kIac, kWont, kBinary});
  EXPECT_EQ(fed.Replies, ByteString{});
  EXPECT_EQ(receiver.ComPort(), TState::Refused);
}

TEST(TelnetReceiver, DataKeepsEveryByteValueAndUndoesTheDoubling) {
  TTelnetReceiver receiver;
  receiver.StartNegotiation();
  Feed(receiver, {kIac, kDo, kBinary, kIac, kWill, kBinary});
  const ByteString frame(40, 0xFF);
  ByteString wire;
  AppendData(wire, frame, true);
  // Binary mode doubles every 0xFF, so 40 such bytes take 80 on the wire.
  ASSERT_EQ(wire.size(), 80u);
  EXPECT_EQ(Feed(receiver, wire).Data, frame);

  // A fixed seed makes the 200 rounds repeat exactly; about a quarter of the bytes are 0xFF so the
  // doubling is hit often.
  std::mt19937 random(2217);
  for (int round = 0; round < 200; ++round) {
    ByteString data(random() % 300);
    for (std::uint8_t& byte : data) {
      byte = static_cast<std::uint8_t>(random() % 4 == 0 ? 0xFF : random());
    }
    // Commands between the data bytes are taken out.
    wire.clear();
    for (const std::uint8_t byte : data) {
      if (random() % 8 == 0) {
        // About one byte in eight is preceded by a two-byte command, which must vanish without
        // touching the data around it.
        wire.insert(wire.end(), {kIac, 241});
      }
      AppendData(wire, ByteView(&byte, 1), true);
    }
    const TFed fed = Feed(receiver, wire);
    ASSERT_EQ(fed.Data, data) << round;
  }
}

TEST(TelnetReceiver, ComPortAnswersKeepTheirValueWithEscapesAndFlowControl) {
  TTelnetReceiver receiver;
  TFed fed = Feed(receiver, Sub({101, 0, 1, 194, 0}));
  EXPECT_EQ(receiver.Answer(kSetBaudRate), (ByteString{0, 1, 194, 0}));
  // Each doubled pair inside the body becomes one 0xFF value byte; only the single kIac before kSe
  // ends the subnegotiation, and the 7 after it is data.
  fed = Feed(receiver, {kIac, kSb, kComPort, 101, 0, 0, kIac, kIac, kIac, kIac, kIac, kSe, 7});
  EXPECT_EQ(receiver.Answer(kSetBaudRate), (ByteString{0, 0, 0xFF, 0xFF}));
  EXPECT_EQ(fed.Data, ByteString{7});

  // Server answers carry the command number plus 100, so these bodies switch the suspended flag
  // rather than store a value.
  Feed(receiver, Sub({100 + kFlowControlSuspend}));
  EXPECT_TRUE(receiver.OutputSuspended());
  Feed(receiver, Sub({100 + kFlowControlResume}));
  EXPECT_FALSE(receiver.OutputSuspended());

  // Clears stored answers so the checks below see only what the following feeds might store.
  receiver.ForgetAnswers();
  EXPECT_FALSE(receiver.Answer(kSetBaudRate).has_value());
  // Commands from the client's side, other options and empty bodies are no answers.
  Feed(receiver, Sub({kSetBaudRate, 0, 0, 0, 1}));
  Feed(receiver, {kIac, kSb, 24, 0, kIac, kSe, kIac, kSb, kIac, kSe});
  for (std::uint8_t command = 0; command <= 13; ++command) {
    EXPECT_FALSE(receiver.Answer(command).has_value()) << int(command);
  }
}

TEST(TelnetReceiver, BrokenSubnegotiationsLoseNoDataAfterThem) {
  TTelnetReceiver receiver;
  // Too long: dropped whole.
  ByteString body = {101};
  // Ten bytes past kMaxSubnegotiation: the receiver drops the body but still finds its end, so the
  // 9 that follows comes out as data.
  body.resize(TTelnetReceiver::kMaxSubnegotiation + 10, 1);
  ByteString wire = Sub(body);
  wire.push_back(9);
  TFed fed = Feed(receiver, wire);
  EXPECT_EQ(fed.Data, ByteString{9});
  EXPECT_FALSE(receiver.Answer(kSetBaudRate).has_value());
  // Cut short by a command: the command counts, the subnegotiation does not.
  fed = Feed(receiver, {kIac, kSb, kComPort, 102, 8, kIac, kDo, kComPort, 5, 6});
  EXPECT_EQ(fed.Data, (ByteString{5, 6}));
  EXPECT_EQ(fed.Replies, (ByteString{kIac, kWill, kComPort}));
  EXPECT_FALSE(receiver.Answer(kSetDataSize).has_value());
}

TEST(TelnetReceiver, WithoutBinaryTransmissionCarriageReturnTravelsWithANull) {
  TTelnetReceiver receiver;
  // Without binary mode a NUL right after CR is removed; CR LF and NULs not preceded by CR pass
  // unchanged.
  EXPECT_EQ(Feed(receiver, {'\r', 0, '\r', '\n', 0, 0}).Data, (ByteString{'\r', '\r', '\n', 0, 0}));
  ByteString wire;
  // With binary off, AppendData adds a NUL after CR and still doubles 0xFF.
  AppendData(wire, ByteString{'\r', 0xFF, 1}, false);
  EXPECT_EQ(wire, (ByteString{'\r', 0, 0xFF, 0xFF, 1}));
  Feed(receiver, {kIac, kWill, kBinary});
  // Once the peer sends binary, CR NUL is kept as two data bytes.
  EXPECT_EQ(Feed(receiver, {'\r', 0}).Data, (ByteString{'\r', 0}));
}

TEST(TelnetCodes, ComPortCommandDoublesEscapesInItsValue) {
  ByteString wire;
  // The value's 0xFF is doubled inside the body so it cannot be read as the start of IAC SE.
  AppendComPortCommand(wire, kSetBaudRate, ByteString{0, 0, 0xFF, 0});
  EXPECT_EQ(wire, (ByteString{kIac, kSb, kComPort, 1, 0, 0, 0xFF, 0xFF, 0, kIac, kSe}));
}

}  // namespace
}  // namespace ethconf

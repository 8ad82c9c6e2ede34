// The protocol trace of a sequencer's link: the port's opening and closing, every frame sent
// and received in hex, and received bytes that formed no frame, shown with the error the user
// was shown for them, in the order they happened.

#include "protocol/tracing_port.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "protocol/constants.h"
#include "protocol/device_records.h"
#include "protocol/frame_codec.h"
#include "protocol/hex_text.h"
#include "protocol/texts.h"
#include "sequencer_fakes.h"

namespace ethconf {
namespace {

using testing::TManualTimer;
using testing::TRecordingUi;
using testing::TScriptedLink;

// Keeps the trace lines without their time stamps, and checks each stamp's form.
class TRecordingTrace final : public ITraceObserver {
 public:
  std::vector<std::string> lines;
  void TraceLine(const std::string& line) override {
    static const std::regex stamp(R"(^ *\d+\.\d{3} ms )");
    std::smatch match;
    EXPECT_TRUE(std::regex_search(line, match, stamp)) << line;
    lines.push_back(match.suffix());
  }
};

struct TTracedRig {
  TDeviceRecords records;
  TScriptedLink link;
  TRecordingTrace trace;
  TTracingPort port{link, "", std::chrono::steady_clock::now(), trace};
  TManualTimer timer;
  TRecordingUi ui;
  TExchangeSequencer seq{records, port, timer, ui};

  TTracedRig() {
    seq.SetOnFrameError([this](ByteView bytes, TFrameCheck check) {
      port.TraceRejected(bytes, FrameCheckText(check));
      // The trace has the bytes before the user sees the box.
      EXPECT_TRUE(ui.Lines("error").empty());
    });
  }
};

std::string Hex(ByteView bytes) {
  return HexText(bytes, " ");
}

TEST(TracingPort, ShowsOpeningFramesBothWaysAndClosingUnderThePortsNumber) {
  TTracedRig rig;
  rig.seq.PrepareRead();
  rig.seq.OpenLink(7);
  ASSERT_EQ(rig.link.sent.size(), 1U);
  ByteString payload{CmdReply, ObjVersion};
  const auto image = ToImage(TEthVersion{1, 5, {}, {}});
  payload.insert(payload.end(), image.begin(), image.end());
  const ByteString reply = EncodeFrame(payload);
  // The reply arrives in two pieces; the trace shows it as one frame.
  const ByteString first(reply.begin(), reply.begin() + 3);
  const ByteString second(reply.begin() + 3, reply.end());
  rig.link.Receive(first);
  rig.link.Receive(second);
  rig.seq.CloseLink();

  const std::vector<std::string> expected{
      "COM 7 opening",
      "COM 7 > " + Hex(rig.link.sent[0]),
      "COM 7 < " + Hex(reply),
      // The version reply was taken, so the status request went out.
      "COM 7 > " + Hex(rig.link.sent[1]),
      "COM 7 closing",
      "COM 7 closed",
  };
  EXPECT_EQ(rig.trace.lines, expected);
}

TEST(TracingPort, BytesThatFormedNoFrameCarryTheErrorShownForThem) {
  const ByteString good = EncodeFrame(ByteString{CmdReply, ObjVersion, 1, 2});
  ByteString corrupt = good;
  corrupt[5] ^= 0x01;
  const struct {
    const char* name;
    ByteString bytes;
    const char* error;
  } cases[] = {
      {"checksum", corrupt, texts::kFrameChecksum},
      {"short input without a flag", {0x41, 0x42}, texts::kFrameSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTracedRig rig;
    rig.seq.PrepareRead();
    rig.seq.OpenLink(3);
    rig.link.Receive(c.bytes);
    ASSERT_EQ(rig.ui.Lines("error").size(), 1U);
    const std::string rejected =
        "COM 3 ! " + Hex(c.bytes) + " (no frame: " + std::string(c.error) + ")";
    EXPECT_EQ(rig.trace.lines.back(), rejected);
  }
}

TEST(TracingPort, AFailedOpenKeepsTheLinksCause) {
  TTracedRig rig;
  rig.link.failOpen = true;
  rig.seq.PrepareRead();
  rig.seq.OpenLink(4);
  EXPECT_EQ(rig.ui.Lines("error").size(), 1U);
  const std::vector<std::string> expected{
      "COM 4 opening", "COM 4 open failed: ie_BadId - Specified comport doesn't exist"};
  EXPECT_EQ(rig.trace.lines, expected);
}

TEST(TracingPort, AFixedNameStaysWhateverNumberIsOpened) {
  TScriptedLink link;
  TRecordingTrace trace;
  TTracingPort port(link, "/dev/pts/4", std::chrono::steady_clock::now(), trace);
  port.SetEvents({[] {}, [] {}, [](std::uint16_t) {}});
  port.SetComNumber(9);
  port.SetOpen(true);
  EXPECT_EQ(link.comNumber, 9);
  EXPECT_EQ(trace.lines, std::vector<std::string>{"/dev/pts/4 opening"});
}

// A frame as the trace shows it with everything after the command and object id masked: the
// password's bytes and the frame check made from them.
std::string MaskedHex(const ByteString& frame) {
  std::string text = Hex(ByteView(frame).first(6));
  for (std::size_t i = 6; i + 1 < frame.size(); ++i) {
    text += " **";
  }
  return text + " 7E";
}

std::string MaskedFrame(const ByteString& frame) {
  return MaskedHex(frame) + " (password masked)";
}

TEST(TracingPort, ThePasswordIsMaskedInRequestsEchoesAndReplies) {
  TScriptedLink link;
  TRecordingTrace trace;
  TTracingPort port(link, "", std::chrono::steady_clock::now(), trace);
  port.SetEvents({[] {}, [] {},
                  [&port](std::uint16_t count) {
                    for (std::uint16_t i = 0; i < count; ++i) {
                      port.GetChar();
                    }
                  }});
  port.SetComNumber(7);
  port.SetOpen(true);

  // "~" travels stuffed as 7D 5E: both bytes are the password's.
  TEthPassword password{};
  const std::string secret = "vo~kre";
  std::copy(secret.begin(), secret.end(), password.Password.bytes.begin());
  const auto image = ToImage(password);
  ByteString write{CmdWrite, ObjPassword};
  write.insert(write.end(), image.begin(), image.end());
  ByteString readReply{CmdReply, ObjPassword};
  readReply.insert(readReply.end(), image.begin(), image.end());
  const ByteString writeFrame = EncodeFrame(write);
  const ByteString ack = EncodeFrame(ByteString{CmdReply, ObjPassword, 1});
  const ByteString readRequest = EncodeFrame(ByteString{CmdRead, ObjPassword});
  const ByteString readFrame = EncodeFrame(readReply);
  ByteString broken = readFrame;
  broken[8] ^= 0x01;

  port.PutString(writeFrame);
  link.Receive(writeFrame);  // a line that echoes what is sent
  link.Receive(ack);
  port.PutString(readRequest);
  link.Receive(readFrame);
  port.TraceRejected(broken, texts::kFrameChecksum);

  const std::vector<std::string> expected{
      "COM 7 opening",
      "COM 7 > " + MaskedFrame(writeFrame),
      "COM 7 < " + MaskedFrame(writeFrame),
      "COM 7 < " + Hex(ack),
      "COM 7 > " + Hex(readRequest),
      "COM 7 < " + MaskedFrame(readFrame),
      "COM 7 ! " + MaskedHex(broken) + " (no frame: " + texts::kFrameChecksum +
          ") (password masked)",
  };
  EXPECT_EQ(trace.lines, expected);
  for (const std::string& line : trace.lines) {
    EXPECT_EQ(line.find(Hex(ByteString(secret.begin() + 3, secret.end()))), std::string::npos)
        << line;
  }
}

// The reply to a password read is masked by the step the exchange is at, not by recognising
// each piece: a stray byte ahead of it makes the decoder flush a half frame, and the tail that
// follows has no header to recognise. Every split of the reply, with stray bytes before it,
// shows none of the password's bytes.
TEST(TracingPort, APasswordReplyIsMaskedInEverySplitBehindStrayBytes) {
  TEthPassword password{};
  const std::string secret = "secret";
  std::copy(secret.begin(), secret.end(), password.Password.bytes.begin());
  const auto image = ToImage(password);
  ByteString reply{CmdReply, ObjPassword};
  reply.insert(reply.end(), image.begin(), image.end());
  const ByteString frame = EncodeFrame(reply);
  const ByteString readRequest = EncodeFrame(ByteString{CmdRead, ObjPassword});
  const std::string secretHex = Hex(ByteString(secret.begin() + 1, secret.end() - 1));
  for (const ByteString& stray : {ByteString{}, ByteString{0x00}, ByteString{0x00, 0x13}}) {
    for (std::size_t split = 1; split < frame.size(); ++split) {
      SCOPED_TRACE("stray " + Hex(stray) + ", split at " + std::to_string(split));
      TTracedRig rig;
      rig.port.SetEvents({[] {}, [] {},
                          [&rig](std::uint16_t count) {
                            for (std::uint16_t i = 0; i < count; ++i) {
                              rig.port.GetChar();
                            }
                          }});
      rig.port.SetComNumber(7);
      rig.port.SetOpen(true);
      rig.port.PutString(readRequest);
      ByteString first = stray;
      first.insert(first.end(), frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(split));
      rig.link.Receive(first);
      rig.port.TraceRejected(first, texts::kFrameChecksum);
      rig.link.Receive(ByteString(frame.begin() + static_cast<std::ptrdiff_t>(split), frame.end()));
      for (const std::string& line : rig.trace.lines) {
        EXPECT_EQ(line.find(secretHex), std::string::npos) << line;
        if (line.find(" < ") != std::string::npos || line.find(" ! ") != std::string::npos) {
          EXPECT_NE(line.find("(password masked)"), std::string::npos) << line;
        }
      }
    }
  }
}

}  // namespace
}  // namespace ethconf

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
    seq.SetOnFrameError([this](ByteView bytes, std::string_view message) {
      port.TraceRejected(bytes, message);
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

}  // namespace
}  // namespace ethconf

// The station's live block as the bytes a terminal gets: redrawn in place with escape sequences
// where the terminal interprets them, and as plain lines, each only when it changed, where it
// would show them as text (an older Windows console, wine's); a module's warnings are a line of
// the block, so the block is redrawn in place however many probes warn.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tools/cli/messages.h"
#include "tools/cli/station/station_view.h"

namespace ethconf::station {
namespace {

std::string Contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[512];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    text.append(buffer, n);
  }
  return text;
}

// A unit written for 1.2 s and then 1.5 s, provisioned, and the block after it.
void RunBatch(TStationView& view) {
  TUnitEvent port;
  port.port = "COM 5";
  port.mac = "02:7D:45:54:00:01";
  port.step = TUnitStep::Writing;
  port.elapsed = std::chrono::milliseconds(1234);
  view.Refresh({port}, TBatchTotals{0, 0, std::nullopt});
  port.elapsed = std::chrono::milliseconds(1500);
  view.Refresh({port}, TBatchTotals{0, 0, std::nullopt});
  TUnitEvent outcome = port;
  outcome.step = TUnitStep::Done;
  outcome.outcome = TUnitCode::Provisioned;
  view.OnEvent(outcome);
  port.step = TUnitStep::Done;
  view.Refresh({port}, TBatchTotals{1, 0, std::nullopt});
  view.Refresh({port}, TBatchTotals{1, 0, std::nullopt});
  view.Close(TBatchTotals{1, 0, std::nullopt});
}

TEST(StationLiveBlock, IsRedrawnInPlaceOrPrintedAsTheLinesThatChanged) {
  cli::UseCatalogue({});
  const std::string writing12 = "COM 5  02:7D:45:54:00:01  writing  1.2 s\n";
  const std::string writing15 = "COM 5  02:7D:45:54:00:01  writing  1.5 s\n";
  const std::string done = "COM 5  02:7D:45:54:00:01  done  last: provisioned\n";
  const std::string up = "\r\x1b[2A\x1b[J";
  struct TCase {
    TLiveDrawing drawing;
    std::string live;
  };
  for (const TCase& c : {
           TCase{TLiveDrawing::Redraw,
                 writing12 + "done 0, failed 0\n" + up + writing15 + "done 0, failed 0\n" +
                     // the outcome goes above the block, which is drawn again below it
                     up + writing15 + "done 0, failed 0\n" + up + done + "done 1, failed 0\n" + up +
                     done + "done 1, failed 0\n" + up},
           // No escape sequence, no running time, and a line again only when it changed.
           TCase{TLiveDrawing::ChangedLines,
                 "COM 5  02:7D:45:54:00:01  writing\ndone 0, failed 0\n" + done +
                     "done 1, failed 0\n"},
       }) {
    std::FILE* out = std::tmpfile();
    std::FILE* live = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ASSERT_NE(live, nullptr);
    TStationView view(TViewFormat::Text, out, live, c.drawing);
    RunBatch(view);
    EXPECT_EQ(Contents(live), c.live) << static_cast<int>(c.drawing);
    EXPECT_EQ(Contents(out),
              "COM 5: 02:7D:45:54:00:01 provisioned\nUnits provisioned: 1, failed: 0.\n");
    std::fclose(out);
    std::fclose(live);
  }
}

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(StationLiveBlock, WarningsStayInsideTheBlock) {
  cli::UseCatalogue({});
  std::FILE* out = std::tmpfile();
  std::FILE* live = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ASSERT_NE(live, nullptr);
  TStationView view(TViewFormat::Text, out, live, TLiveDrawing::Redraw);
  TUnitEvent waiting;
  waiting.port = "COM 5";
  view.OnEvent(waiting);
  for (int probe = 1; probe <= 3; ++probe) {
    view.Warning("COM 5: frame " + std::to_string(probe) + " failed its check");
    view.Refresh({waiting}, TBatchTotals{0, 0, 4});
  }
  const std::string drawn = Contents(live);
  // Each redraw takes the whole block back, its warning line with it: three lines a time.
  EXPECT_EQ(Count(drawn, "\x1b[3A"), 2) << drawn;
  EXPECT_EQ(Count(drawn, "warning: COM 5: frame"), 3) << drawn;
  EXPECT_NE(drawn.rfind("warning: COM 5: frame 3 failed its check\n"), std::string::npos);
  view.Close(TBatchTotals{0, 0, 4});
  EXPECT_EQ(Contents(out), "Units provisioned: 0, failed: 0.\n");
  std::fclose(out);
  std::fclose(live);
}

}  // namespace
}  // namespace ethconf::station

// The station's live block on a terminal: a module's warnings are a line of the block, so the
// block is redrawn in place however many probes warn.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tools/cli/messages.h"
#include "tools/cli/station/station_view.h"

namespace ethconf::station {
namespace {

std::string Contents(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char chunk[4096];
  while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, file)) {
    text.append(chunk, got);
  }
  return text;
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
  TStationView view(TViewFormat::Text, out, live);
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

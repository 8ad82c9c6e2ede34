// What the tool prints of a module's own texts: its control characters are shown, not obeyed.

#include <gtest/gtest.h>

#include <string>

#include "config/char_field.h"
#include "tools/cli/report_format.h"

namespace ethconf::cli {
namespace {

template <std::size_t N>
void Fill(TCharField<N>& field, const std::string& bytes) {
  field = {};
  std::copy(bytes.begin(), bytes.end(), field.bytes.begin());
}

TEST(TerminalSafe, ControlCharactersAreWrittenOut) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain zażółć", "plain zażółć"},
      {"\x1B[2J\x07", "\\x1B[2J\\x07"},
      {"a\tb\rc\nd\x7F", "a\\x09b\\x0Dc\\x0Ad\\x7F"},
      {"\xC2\x9B"
       "31m \xC2\xA0",
       "\\u009B31m \xC2\xA0"},  // CSI goes, a no-break space stays
      {"\\x1B", "\\x1B"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TerminalSafe(c.text), c.shown) << c.text;
  }
}

TEST(ModuleText, TheModulesTextsReachTheTerminalEscaped) {
  TDeviceRecords records;
  Fill(records.FEthVersion.CompilationDate, "Dec\x1B[31m");
  Fill(records.FEthStatus.StatusTxt, "up\x1B[2J\x1B[H");
  Fill(records.FEthToken.Token,
       "tok\x81"
       "en");  // 0x81 has no character in the code page
  const std::string text = ModuleText(records);
  for (const char c : text) {
    EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << int(c);
    EXPECT_NE(c, '\x7F');
  }
  EXPECT_NE(text.find("Dec\\x1B[31m"), std::string::npos) << text;
  EXPECT_NE(text.find("\\x1B[2J\\x1B[H"), std::string::npos) << text;
  EXPECT_NE(text.find("Token: tok\\u0081en"), std::string::npos) << text;
}

}  // namespace
}  // namespace ethconf::cli

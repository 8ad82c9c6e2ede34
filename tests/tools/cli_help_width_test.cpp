// Every help text fits an 80-column console in both languages: no line of more than 79
// characters (counted as characters, not UTF-8 bytes), and the wrapping keeps every word.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/cli/command_line.h"
#include "tools/cli/help_text.h"
#include "tools/cli/help_wrap.h"
#include "tools/cli/message_catalogue.h"
#include "tools/cli/messages.h"

namespace ethconf::cli {
namespace {

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) {
    words.push_back(word);
  }
  return words;
}

// The lines of the text longer than kHelpWidth characters, with their widths.
std::string LongLines(const std::string& text) {
  std::string found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (HelpLineWidth(line) > kHelpWidth) {
      found += std::to_string(HelpLineWidth(line)) + ": " + line + "\n";
    }
  }
  return found;
}

class HelpWidth : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!GetParam()) {
      UseCatalogue(TMessageCatalogue());
      return;
    }
    std::ifstream file(ETHCONF_CLI_POLISH_CATALOGUE, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    auto catalogue = TMessageCatalogue::Parse(bytes.str());
    ASSERT_TRUE(catalogue.has_value()) << ETHCONF_CLI_POLISH_CATALOGUE;
    UseCatalogue(std::move(*catalogue));
  }
  void TearDown() override { UseCatalogue(TMessageCatalogue()); }
};

TEST_P(HelpWidth, EveryHelpLineFitsAnEightyColumnConsole) {
  std::vector<std::pair<std::string, std::string>> texts = {{"--help", UsageText()},
                                                            {"short usage", ShortUsageText()}};
  for (const TCommandKind kind :
       {TCommandKind::Ports, TCommandKind::Read, TCommandKind::Write, TCommandKind::Reset,
        TCommandKind::Show, TCommandKind::Convert, TCommandKind::Diff, TCommandKind::Set,
        TCommandKind::Get, TCommandKind::Provision, TCommandKind::Report}) {
    texts.emplace_back("help of command " + std::to_string(static_cast<int>(kind)),
                       CommandHelpText(kind));
  }
  for (const auto& [name, text] : texts) {
    EXPECT_EQ(LongLines(text), "") << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, HelpWidth, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& language) {
                           return language.param ? "Polish" : "English";
                         });

// A paragraph is filled anew, a synopsis breaks between options under its first one, a table's
// row goes on under its text, and what follows a sentence's end stays a paragraph of its own.
TEST(HelpWrap, CarriesTheRestToTheNextLineOfItsParagraphOrToANewOne) {
  const std::string text =
      "  ethconf-cli write --port P [--port P ...] (--in FILE.eth | --json FILE.json) "
      "[--trace]\n"
      "      Writes the configuration and the login password, in the window's five steps "
      "(network,\n"
      "      data server). Żółw.\n"
      "      Next paragraph.\n"
      "  -v, --verbose  also the settings file used, the device or URL behind each port, and "
      "where the\n"
      "  -p P           the same as --port P\n";
  const std::string wrapped = WrapHelp(text, 79);
  EXPECT_EQ(wrapped,
            "  ethconf-cli write --port P [--port P ...] (--in FILE.eth | --json FILE.json)\n"
            "                    [--trace]\n"
            "      Writes the configuration and the login password, in the window's five\n"
            "      steps (network, data server). Żółw.\n"
            "      Next paragraph.\n"
            "  -v, --verbose  also the settings file used, the device or URL behind each\n"
            "                 port, and where the\n"
            "  -p P           the same as --port P\n");
  EXPECT_EQ(Words(wrapped), Words(text));
  EXPECT_EQ(HelpLineWidth("Żółw"), 4u);
}

}  // namespace
}  // namespace ethconf::cli

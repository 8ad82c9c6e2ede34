// The tool's languages: the compiled catalogue's reader (a damaged file must never be read past
// its end), the choice of language from the locale, and the Polish catalogue's system texts.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/char_field.h"
#include "config/texts.h"
#include "protocol/status_texts.h"
#include "protocol/texts.h"
#include "tests/tools/window_initial_records.h"
#include "tools/cli/language.h"
#include "tools/cli/messages.h"
#include "tools/cli/outcome_texts.h"
#include "tools/cli/report_format.h"

namespace ethconf::cli {
namespace {

// A link status field as a module fills it.
ByteString StatusField(std::string_view text) {
  // The status text is put into a 32-byte character field the way the module stores it, and all of
  // the field's bytes are copied out.
  TCharField<32> field;
  TextToCharField(text, field);
  return ByteString(field.bytes.begin(), field.bytes.end());
}

// Writes the word little-endian: byte i gets bits 8i to 8i+7, so 0x950412DE is stored as DE 12 04
// 95. The caller must have sized bytes to hold at+4.
void PutWord(std::string& bytes, std::size_t at, std::uint32_t word) {
  for (int i = 0; i < 4; ++i) {
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((word >> (8 * i)) & 0xFFU);
  }
}

// A catalogue as msgfmt lays it out: header, the two tables, then the texts with their 0x00.
std::string Catalogue(const std::vector<std::pair<std::string, std::string>>& entries) {
  // The header is 20 bytes: magic at 0, revision at 4 left 0, count at 8, and the two table
  // offsets at 12 and 16. Two tables of 8-byte length and offset entries follow. With 3 entries
  // the texts start at byte 68.
  const std::size_t count = entries.size();
  std::string bytes(20 + 16 * count, '\0');
  PutWord(bytes, 0, 0x950412DEU);
  PutWord(bytes, 8, static_cast<std::uint32_t>(count));
  PutWord(bytes, 12, 20);
  PutWord(bytes, 16, static_cast<std::uint32_t>(20 + 8 * count));
  for (std::size_t i = 0; i < count; ++i) {
    for (int side = 0; side < 2; ++side) {
      const std::string& text = side == 0 ? entries[i].first : entries[i].second;
      // Entry i of the originals sits at 20+8i, and its translation at 20+8·count+8i.
      const std::size_t entry = 20 + 8 * count * static_cast<std::size_t>(side) + 8 * i;
      PutWord(bytes, entry, static_cast<std::uint32_t>(text.size()));
      // The offset is the string's current size because the text is appended right after. The
      // length written leaves out the 0x00.
      PutWord(bytes, entry + 4, static_cast<std::uint32_t>(bytes.size()));
      bytes += text;
      bytes += '\0';
    }
  }
  return bytes;
}

// The empty original is the header entry, and "untranslated" has an empty translation. Both are
// skipped, so only one entry is found.
const std::string kValid = Catalogue({{"", "Content-Type: text/plain; charset=UTF-8\n"},
                                      {"{1} does not exist", "{1} nie istnieje"},
                                      {"untranslated", ""}});

TEST(MessageCatalogue, FindsEachTranslationAndSkipsTheHeaderAndEmptyOnes) {
  const auto catalogue = TMessageCatalogue::Parse(kValid);
  ASSERT_TRUE(catalogue.has_value());
  EXPECT_EQ(catalogue->Size(), 1u);
  ASSERT_NE(catalogue->Find("{1} does not exist"), nullptr);
  EXPECT_EQ(*catalogue->Find("{1} does not exist"), "{1} nie istnieje");
  EXPECT_EQ(catalogue->Find(""), nullptr);
  EXPECT_EQ(catalogue->Find("untranslated"), nullptr);
  EXPECT_EQ(catalogue->Find("missing"), nullptr);
}

TEST(MessageCatalogue, ReadsTheBigEndianLayout) {
  std::string swapped = kValid;
  // Every header and table word reversed; the texts stay as they are.
  for (std::size_t at = 0; at < 20 + 16 * 3; at += 4) {
    std::swap(swapped[at], swapped[at + 3]);
    std::swap(swapped[at + 1], swapped[at + 2]);
  }
  const auto catalogue = TMessageCatalogue::Parse(swapped);
  ASSERT_TRUE(catalogue.has_value());
  EXPECT_EQ(*catalogue->Find("{1} does not exist"), "{1} nie istnieje");
}

struct THostileFile {
  const char* name;
  std::string bytes;
};

std::string With(std::size_t at, std::uint32_t word, std::string bytes = kValid) {
  PutWord(bytes, at, word);
  return bytes;
}

TEST(MessageCatalogue, RefusesDamagedAndHostileFiles) {
  // With 3 entries the translations' table starts at 20+24 = 44, so entry 1 is at 52. Its length
  // word is at 52 and its offset at 56. Likewise the originals' entry 1 is at 28.
  const std::size_t firstEnglish = 20 + 8;      // entry 1 of the originals' table
  const std::size_t firstPolish = 20 + 24 + 8;  // entry 1 of the translations' table
  // "unknown major revision" puts 2 in the upper half of the revision word. 0xFFFFFFFF entries
  // times 8 bytes overflows 32 bits. With length 3, the byte after "{1} " is the space, not 0x00.
  const THostileFile cases[] = {
      {"empty", std::string()},
      {"shorter than the header", kValid.substr(0, 19)},
      {"wrong magic", With(0, 0x12345678U)},
      {"unknown major revision", With(4, 0x00020000U)},
      {"count past the end", With(8, 0x10000000U)},
      {"count whose table size wraps", With(8, 0xFFFFFFFFU)},
      {"originals' table outside", With(12, static_cast<std::uint32_t>(kValid.size()))},
      {"translations' table outside", With(16, 0xFFFFFFF0U)},
      {"text offset past the end", With(firstEnglish + 4, 0xFFFFFFFFU)},
      {"text length past the end", With(firstEnglish, 0xFFFFFFFFU)},
      {"text running up to the last byte", With(firstPolish, 0x7FFFFFFFU)},
      {"no terminating 0x00", With(firstPolish, 3)},
      {"truncated in the texts", kValid.substr(0, kValid.size() - 3)},
  };
  // Each case must both fail and leave a description in problem.
  for (const THostileFile& c : cases) {
    SCOPED_TRACE(c.name);
    std::string problem;
    EXPECT_FALSE(TMessageCatalogue::Parse(c.bytes, &problem).has_value());
    EXPECT_FALSE(problem.empty());
  }
}

// 300 entries whose translations are suffixes of one long text: a small file that would yield far
// more text than its size.
TEST(MessageCatalogue, RefusesACatalogueWhoseTextsAddUpPastAnyRealOne) {
  // This catalogue is built only to take its 64 KiB translation. longText is where that text
  // begins: the size less its 65536 bytes and its 0x00.
  std::string bytes = Catalogue({{"a", std::string(64 * 1024, 'x')}});
  const std::size_t longText = bytes.size() - 64 * 1024 - 1;
  const std::size_t count = 300;
  // Here base is 20 + 16·300 = 4820. The long text and its 0x00 occupy base to base+65536, and
  // "k000" follows at base+65537.
  std::string crafted(20 + 16 * count, '\0');
  PutWord(crafted, 0, 0x950412DEU);
  PutWord(crafted, 8, count);
  PutWord(crafted, 12, 20);
  PutWord(crafted, 16, static_cast<std::uint32_t>(20 + 8 * count));
  const std::size_t base = crafted.size();
  crafted += bytes.substr(longText);  // the long text and its 0x00
  crafted += std::string("k000\0", 5);
  for (std::size_t i = 0; i < count; ++i) {
    // Each original its own short key ("k000" with a different offset into one buffer is not
    // possible, so the keys share one text: only the last is kept, but every one is counted).
    PutWord(crafted, 20 + 8 * i, 4);
    PutWord(crafted, 20 + 8 * i + 4, static_cast<std::uint32_t>(base + 64 * 1024 + 1));
    // Translation i starts i bytes later and is i bytes shorter, so all of them end at the same
    // 0x00. Together they come to 19,660,800 − 44,850 = 19,615,950 bytes from a file of 70,362
    // bytes.
    PutWord(crafted, 20 + 8 * count + 8 * i, static_cast<std::uint32_t>(64 * 1024 - i));
    PutWord(crafted, 20 + 8 * count + 8 * i + 4, static_cast<std::uint32_t>(base + i));
  }
  std::string problem;
  EXPECT_FALSE(TMessageCatalogue::Parse(crafted, &problem).has_value());
  // The refusal must come from the total-size check, which is recognised by its "add up" wording.
  EXPECT_NE(problem.find("add up"), std::string::npos) << problem;
}

TEST(MessageCatalogue, TranslationsCarryNoControlCharacters) {
  // The literal is split after \x9b because a hex escape would swallow the following '2'. ESC,
  // BEL, the two-byte U+009B and DEL are dropped, while \n and \t stay.
  const auto catalogue = TMessageCatalogue::Parse(Catalogue({{"done",
                                                              "gotowe\x1b]0;title\x07 \xc2\x9b"
                                                              "2J\x7f\nnext\tline"}}));
  ASSERT_TRUE(catalogue.has_value());
  EXPECT_EQ(*catalogue->Find("done"), "gotowe]0;title 2J\nnext\tline");
}

// LC_ALL, then LC_MESSAGES, then LANG are tried, and an empty value counts as unset. Polish needs
// "pl" followed by the end, '_', '.' or '@', so "plx_XX" is English. A set LC_MESSAGES of "de_DE"
// decides even though LANG is Polish.
TEST(Language, TheFirstSetVariableOfTheLocaleDecides) {
  struct TCase {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    TLanguage language;
  };
  const TCase cases[] = {
      {nullptr, nullptr, nullptr, TLanguage::English},
      {nullptr, nullptr, "pl_PL.UTF-8", TLanguage::Polish},
      {nullptr, nullptr, "pl", TLanguage::Polish},
      {nullptr, nullptr, "pl_PL@euro", TLanguage::Polish},
      {nullptr, nullptr, "pl.UTF-8", TLanguage::Polish},
      {nullptr, nullptr, "C.UTF-8", TLanguage::English},
      {nullptr, nullptr, "POSIX", TLanguage::English},
      {nullptr, nullptr, "en_GB.UTF-8", TLanguage::English},
      {nullptr, nullptr, "plx_XX", TLanguage::English},
      {"C", nullptr, "pl_PL.UTF-8", TLanguage::English},
      {"pl_PL.UTF-8", "C", "C", TLanguage::Polish},
      {"", "pl_PL.UTF-8", "C", TLanguage::Polish},
      {"", "", "pl_PL.UTF-8", TLanguage::Polish},
      {nullptr, "de_DE.UTF-8", "pl_PL.UTF-8", TLanguage::English},
      {"", "", "", TLanguage::English},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "(unset)") + " " +
                 (c.lcMessages ? c.lcMessages : "(unset)") + " " + (c.lang ? c.lang : "(unset)"));
    EXPECT_EQ(LanguageOfLocale(c.lcAll, c.lcMessages, c.lang), c.language);
  }
}

TEST(Messages, FillPutsEachArgumentInItsPlaceInAnyOrder) {
  // Arguments are numbered from 1. {0}, {3} with only two arguments, {x} and a lone { stay as
  // written, and a filled-in argument is not scanned again.
  EXPECT_EQ(Fill("{2} before {1}", {"a", "b"}), "b before a");
  EXPECT_EQ(Fill("{1}{1}", {"x"}), "xx");
  // Braces that name no argument stay, and an argument's own braces are not filled again.
  EXPECT_EQ(Fill("{3} {0} {x} {", {"{2}", "b"}), "{3} {0} {x} {");
  EXPECT_EQ(Fill("{1}", {"{2}", "b"}), "{2}");
}

// The Polish catalogue the build compiled from po/pl.po.
class PolishCatalogue : public ::testing::Test {
 protected:
  // The path comes from the ETHCONF_CLI_POLISH_CATALOGUE macro. UseCatalogue sets the language for
  // every later call, so TearDown puts back the empty catalogue to keep following tests in
  // English.
  void SetUp() override {
    std::ifstream file(ETHCONF_CLI_POLISH_CATALOGUE, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    auto catalogue = TMessageCatalogue::Parse(bytes.str());
    ASSERT_TRUE(catalogue.has_value()) << ETHCONF_CLI_POLISH_CATALOGUE;
    UseCatalogue(std::move(*catalogue));
  }
  void TearDown() override { UseCatalogue(TMessageCatalogue()); }
};

// Every end a box reports; a chain called off has no box and no words.
const TChainEnd kEveryEnd[] = {TChainEnd::ReadDone,   TChainEnd::WriteDone, TChainEnd::FactoryDone,
                               TChainEnd::Refused,    TChainEnd::TimeOut,   TChainEnd::OpenFailed,
                               TChainEnd::CloseFailed};
const TFrameCheck kEveryBrokenFrame[] = {TFrameCheck::BadSize, TFrameCheck::BadFormat,
                                         TFrameCheck::BadChecksum};
const char* const kFileTexts[] = {texts::kFileLoadError, texts::kFileSaveError};

// In Polish the tool's words must equal the system's own texts exactly, so each translation has to
// match them character for character.
TEST_F(PolishCatalogue, GivesTheSystemsOwnTextsWordForWord) {
  EXPECT_EQ(SpokenLanguage(), TLanguage::Polish);
  for (const TChainEnd end : kEveryEnd) {
    EXPECT_EQ(ChainEndWords(end), ChainEndText(end));
  }
  for (const TFrameCheck check : kEveryBrokenFrame) {
    EXPECT_EQ(FrameCheckWords(check), FrameCheckText(check));
  }
  for (const char* text : kFileTexts) {
    EXPECT_EQ(FileText(text), text);
  }
  // The report's first lines are the window's status panels.
  TDeviceRecords records = WindowInitialRecords();
  records.FEthVersion.Major = 2;
  records.FEthVersion.Minor = 7;
  const std::string module = ModuleText(records);
  // rfind from position 0 returning 0 means the module text starts with the two panels.
  EXPECT_EQ(module.rfind(VersionPanelText(records.FEthVersion) + "\n" +
                             LinkStatusPanelText(records.FEthStatus) + "\n",
                         0),
            0u)
      << module;
  // A Polish status from the module is shown unchanged.
  EXPECT_EQ(ModuleStatusText(StatusField("Połączony z siecią")), "Połączony z siecią");
}

TEST(EnglishTexts, HoldNoPolishLetter) {
  // Setting the empty catalogue here keeps the result independent of which tests ran before.
  UseCatalogue(TMessageCatalogue());
  EXPECT_EQ(SpokenLanguage(), TLanguage::English);
  const auto polish = [](const std::string& text) {
    for (const char* letter : {"ą", "ć", "ę", "ł", "ń", "ó", "ś", "ź", "ż", "Ł", "Ś", "Ż"}) {
      if (text.find(letter) != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  std::vector<std::string> words;
  for (const TChainEnd end : kEveryEnd) {
    words.push_back(ChainEndWords(end));
    // Each English wording must differ from the system's Polish text and, below, hold none of the
    // listed letters.
    EXPECT_NE(words.back(), ChainEndText(end));
  }
  for (const TFrameCheck check : kEveryBrokenFrame) {
    words.push_back(FrameCheckWords(check));
    EXPECT_NE(words.back(), FrameCheckText(check));
  }
  for (const char* text : kFileTexts) {
    words.push_back(FileText(text));
    EXPECT_NE(words.back(), text);
  }
  for (const std::string& each : words) {
    EXPECT_FALSE(polish(each)) << each;
  }
  EXPECT_EQ(ChainEndWords(TChainEnd::ReadDone),
            "Reading the configuration from the device succeeded.");
  EXPECT_EQ(ModuleStatusText(StatusField("Połączony z siecią")), "Connected to the network");
  EXPECT_EQ(ModuleStatusText(StatusField("Link up")), "Link up");
  // The module's bytes decide, not their decoding in the system's code page.
  const std::uint8_t sent[32] = {'P', 'o', 0xB3, 0xB9, 'c', 'z', 'o', 'n', 'y',
                                 ' ', 'z', ' ',  's',  'i', 'e', 'c', 'i', 0xB9};
  EXPECT_EQ(ModuleStatusText(ByteView(sent)), "Connected to the network");
  // The whole module report built from the initial records must also hold no Polish letter in
  // English.
  EXPECT_FALSE(polish(ModuleText(WindowInitialRecords())));
}

}  // namespace
}  // namespace ethconf::cli

// Where write takes the password from, and the empty password it refuses unless asked.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tools/cli/command_line.h"
#include "tools/cli/password_source.h"

namespace ethconf::cli {
namespace {

namespace fs = std::filesystem;

class PasswordRefusal : public testing::Test {
 protected:
  void SetUp() override {
    m_file = fs::temp_directory_path() /
             ("ethconf-password-" +
              std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    m_input = std::tmpfile();
    ASSERT_NE(m_input, nullptr);
  }
  void TearDown() override {
    std::fclose(m_input);
    fs::remove(m_file);
  }

  // A write line whose password comes from the source with this content.
  enum class TSource { Option, Variable, File, Stdin };
  TCommandLine LineWith(TSource source, const std::string& content) {
    TCommandLine line;
    line.kind = TCommandKind::Write;
    switch (source) {
      case TSource::Option:
        line.password = content;
        break;
      case TSource::Variable:
        line.password = content;
        line.passwordFromEnvironment = true;
        break;
      case TSource::File:
        std::ofstream(m_file, std::ios::binary) << content;
        line.passwordFile = m_file.string();
        break;
      case TSource::Stdin:
        std::fputs(content.c_str(), m_input);
        std::rewind(m_input);
        line.passwordStdin = true;
        break;
    }
    return line;
  }

  fs::path m_file;
  std::FILE* m_input = nullptr;
};

TEST_F(PasswordRefusal, AnEmptyPasswordIsRefusedNamingItsSourceUnlessAllowed) {
  struct TCase {
    TSource source;
    const char* content;
    const char* named;
  };
  for (const TCase& c : {TCase{TSource::File, "", "--password-file"},
                         TCase{TSource::File, "\r\nsecond line\n", "--password-file"},
                         TCase{TSource::Stdin, "\n", "--password-stdin"},
                         TCase{TSource::Stdin, "", "--password-stdin"},
                         TCase{TSource::Variable, "", kPasswordVariable},
                         TCase{TSource::Option, "", "--password"}}) {
    TCommandLine line = LineWith(c.source, c.content);
    try {
      ResolvePassword(line, m_input);
      ADD_FAILURE() << c.named << " gave an empty password without refusal";
    } catch (const TPasswordRefused& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind(c.named, 0), 0u) << message;
      EXPECT_NE(message.find("--allow-empty-password"), std::string::npos) << message;
    }
    line = LineWith(c.source, c.content);
    line.allowEmptyPassword = true;
    EXPECT_EQ(ResolvePassword(line, m_input), "") << c.named;
  }
}

TEST_F(PasswordRefusal, APasswordIsTakenWhole) {
  struct TCase {
    TSource source;
    const char* content;
    const char* password;
  };
  for (const TCase& c :
       {TCase{TSource::File, "tajne\r\nsecond", "tajne"},
        TCase{TSource::File, "  spaces kept  ", "  spaces kept  "},
        TCase{TSource::Stdin, "hasło\n", "hasło"},
        TCase{TSource::Variable, "ze zmiennej", "ze zmiennej"}, TCase{TSource::Option, "x", "x"}}) {
    EXPECT_EQ(ResolvePassword(LineWith(c.source, c.content), m_input), c.password);
  }
}

// A password file as Notepad saves it, in each of its encodings, reads as the same text; the
// ANSI one is read in the module's code page (Windows-1250 here, the system's on Windows).
TEST_F(PasswordRefusal, APasswordFileIsReadInTheEncodingNotepadSavedItIn) {
  using namespace std::string_literals;
  struct TCase {
    const char* encoding;
    std::string bytes;
  };
  for (const TCase& c : {
           TCase{"UTF-8", "has\xC5\x82o\r\nnext"s},
           TCase{"UTF-8 with its mark", "\xEF\xBB\xBFhas\xC5\x82o\r\n"s},
           TCase{"ANSI", "has\xB3o\r\n"s},
           TCase{"UTF-16 LE", "\xFF\xFEh\0a\0s\0\x42\x01o\0\r\0\n\0x\0"s},
           TCase{"UTF-16 BE", "\xFE\xFF\0h\0a\0s\x01\x42\0o\0\r\0\n"s},
           TCase{"UTF-16 LE without a line end", "\xFF\xFEh\0a\0s\0\x42\x01o\0"s},
       }) {
    EXPECT_EQ(ResolvePassword(LineWith(TSource::File, c.bytes), m_input), "has\xC5\x82o")
        << c.encoding;
  }
  // A character beyond the basic plane comes whole out of its surrogate pair; a lone surrogate
  // becomes U+FFFD.
  EXPECT_EQ(ResolvePassword(LineWith(TSource::File, "\xFF\xFE\x3D\xD8\x00\xDEx\0"s), m_input),
            "\xF0\x9F\x98\x80x");
  EXPECT_EQ(ResolvePassword(LineWith(TSource::File, "\xFF\xFE\x3D\xD8x\0"s), m_input),
            "\xEF\xBF\xBDx");
}

// Only what the module's code page cannot store is refused, and the refusal names it.
TEST(PasswordCharacters, TheFirstCharacterTheCodePageCannotStoreIsNamed) {
  struct TCase {
    const char* password;
    std::optional<std::string> named;
  };
  for (const TCase& c : {
           TCase{"has\xC5\x82o-\xC5\xBC\xC3\xB3\xC5\x82w", std::nullopt},  // hasło-żółw
           TCase{"cena \xE2\x82\xAC", std::nullopt},                       // € is in Windows-1250
           TCase{"x\xE2\x82\xACy\xE3\x83\x86", "\"\xE3\x83\x86\" (U+30C6)"},
           TCase{"\xEF\xBB\xBFhas\xC5\x82o", "\"\xEF\xBB\xBF\" (U+FEFF)"},
           TCase{"a\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\" (U+1F600)"},
           TCase{"a\xC2\x81", std::nullopt},  // a C1 control Windows-1250 leaves undefined
           TCase{"bad\xFFutf", "0xFF"},
       }) {
    EXPECT_EQ(CharacterOutsideCodePage(c.password), c.named) << c.password;
  }
}

}  // namespace
}  // namespace ethconf::cli

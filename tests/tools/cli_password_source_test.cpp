// Where write takes the password from, and the empty password it refuses unless asked.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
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

}  // namespace
}  // namespace ethconf::cli

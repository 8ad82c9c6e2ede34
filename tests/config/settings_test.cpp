/*
 * Tests the settings logic that needs no special file system: deriving the file name from the
 * program name, reading booleans, turning the [Main] section into start-up settings, collecting
 * port URLs from [ports], and saving the closing settings. The SettingsFileTest fixture gives each
 * test a randomly named temporary folder, removed in TearDown with errors ignored. NextStart
 * reloads the file the way a start would, so tests check both the exact bytes written and what
 * they mean when read back. Files the tests write themselves use plain \n line ends, while files
 * the save creates are compared through NativeLines.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include "config/file_io.h"

namespace ethconf {
namespace {

namespace fs = std::filesystem;

// A new file is written with the system's line ends (CRLF on Windows).
std::string NativeLines(std::string_view text) {
  // Each \n is replaced by NativeLineEnd(); every other character is copied unchanged.
  std::string lines;
  for (const char c : text) {
    if (c == '\n') {
      lines += NativeLineEnd();
    } else {
      lines += c;
    }
  }
  return lines;
}

TEST(SettingsFileName, ReplacesTheFirstExeInAnyCaseOrAppendsIni) {
  EXPECT_EQ(SettingsFileName("Konf.EXE"), "Konf.ini");
  EXPECT_EQ(SettingsFileName("Tool.Exe"), "Tool.ini");
  // Only the first .exe is replaced, in any letter case, and it need not be at the end.
  // "a.exe.exe" keeps its last .exe, and "my.executor" has the ".exe" inside the word replaced.
  EXPECT_EQ(SettingsFileName("a.exe.exe"), "a.ini.exe");
  EXPECT_EQ(SettingsFileName("my.executor"), "my.inicutor");
  EXPECT_EQ(SettingsFileName("ethconf"), "ethconf.ini");
  // When there is no .exe anywhere, .ini is appended, even after another extension.
  EXPECT_EQ(SettingsFileName("ethconf.bin"), "ethconf.bin.ini");
}

TEST(ReadBoolean, NumbersAndTheTwoWordsOnly) {
  struct Case {
    const char* value;
    std::optional<bool> expected;
  };
  // Numbers with either decimal mark, a sign or an exponent read as false only when zero. Only the
  // words true and false count, in any letter case. Anything else, the empty string included,
  // gives no value.
  const Case cases[] = {
      {"0", false},   {"1", true},    {"-1", true},     {"00", false},    {"0.0", false},
      {"0,0", false}, {"0.5", true},  {"2,5", true},    {"+0", false},    {"1e3", true},
      {"0E5", false}, {".5", true},   {"False", false}, {"FALSE", false}, {"false", false},
      {"True", true}, {"tRUE", true}, {"", {}},         {"yes", {}},      {"no", {}},
      {"1x", {}},     {"e5", {}},     {".", {}},        {"1e", {}},       {"T", {}},
      {"Truex", {}},  {"0x1", {}},    {"1 0", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadBoolean(c.value), c.expected) << '"' << c.value << '"';
}

TEST(StartupSettings, MissingFileOrEmptySectionKeepsTheDefaults) {
  // Neither an empty file, an empty [Main] nor keys under another section change the defaults, so
  // the keys count only under [Main].
  for (const char* text : {"", "[Main]\n", "[Other]\nDetectCOM=0\nComPort='COM 4'\n"}) {
    const TStartupSettings settings = StartupSettings(TIniFile::Parse(text));
    EXPECT_FALSE(settings.UntickDetection) << text;
    EXPECT_EQ(settings.SelectEntry, std::nullopt) << text;
    EXPECT_EQ(settings.WithDebug, std::nullopt) << text;
  }
}

TEST(StartupSettings, OnlyAFalseDetectComTurnsDetectionOff) {
  // Blanks and quotes around the value do not stop it from reading as false.
  for (const char* value : {"0", "false", "FALSE", "False", " 0 ", "'0'", "0.0"}) {
    const auto profile = TIniFile::Parse(std::string("[Main]\nDetectCOM=") + value + "\n");
    EXPECT_TRUE(StartupSettings(profile).UntickDetection) << value;
  }
  // Values that read as true, and values that are not booleans at all (yes, off, empty), leave
  // detection on.
  for (const char* value : {"1", "True", "yes", "", "off"}) {
    const auto profile = TIniFile::Parse(std::string("[Main]\nDetectCOM=") + value + "\n");
    EXPECT_FALSE(StartupSettings(profile).UntickDetection) << value;
  }
}

TEST(StartupSettings, ComPortNotBeginningWithComBlankCountsAsCom1) {
  struct Case {
    const char* line;
    std::optional<std::string> expected;
  };
  // The key matches in any letter case, and quotes and blanks around the value come off. Only a
  // value starting with COM and one blank, in capitals, is kept. Any other value, empty or
  // quoted-empty included, becomes COM 1. With no ComPort key at all, SelectEntry stays empty.
  const Case cases[] = {
      {"ComPort='COM 3'", "COM 3"}, {"ComPort=\"COM 12\"", "COM 12"}, {"comport = COM 7 ", "COM 7"},
      {"ComPort=COM3", "COM 1"},    {"ComPort=com 3", "COM 1"},       {"ComPort=", "COM 1"},
      {"ComPort=''", "COM 1"},      {"WithDebug=1", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto profile = TIniFile::Parse(std::string("[Main]\n") + c.line + "\n");
    EXPECT_EQ(StartupSettings(profile).SelectEntry, c.expected) << c.line;
  }
}

TEST(StartupSettings, WithDebugOnlyWhenItReadsAsABoolean) {
  EXPECT_EQ(StartupSettings(TIniFile::Parse("[Main]\nWithDebug=True\n")).WithDebug, true);
  EXPECT_EQ(StartupSettings(TIniFile::Parse("[Main]\nWithDebug=0\n")).WithDebug, false);
  // "on" is not a boolean ReadBoolean accepts, so WithDebug stays unset rather than false.
  EXPECT_EQ(StartupSettings(TIniFile::Parse("[Main]\nWithDebug=on\n")).WithDebug, std::nullopt);
}

TEST(PortUrls, ComKeysOfThePortsSectionWithTheirValues) {
  const TIniFile profile = TIniFile::Parse(
      "[Main]\nCOM 5=tcp://main:1\n[ports]\nCOM 120 = 'rfc2217://10.0.0.5:4001'\ncom7=tcp://a:2\n"
      "COM 0=tcp://b:3\nCOM 65536=tcp://c:4\nCOM 07=tcp://d:5\nCOM  8=tcp://e:6\nPort9=tcp://f:7\n"
      "COM 7=tcp://second:8\nCOM 65535=\n");
  // Only keys under [ports] count. com7 and COM 120 are kept, in any letter case and with or
  // without one blank. COM 0, COM 65536, COM 07, a double blank and Port9 are dropped. For the
  // repeated port 7 the first value stays. Quotes come off the value, and an empty value is still
  // listed.
  EXPECT_EQ(PortUrls(profile),
            (std::map<std::uint16_t, std::string>{
                {7, "tcp://a:2"}, {120, "rfc2217://10.0.0.5:4001"}, {65535, ""}}));
  // With no [ports] section the map is empty.
  EXPECT_TRUE(PortUrls(TIniFile::Parse("[Main]\nComPort='COM 1'\n")).empty());
}

// A fresh folder holding the settings file of one test.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    m_folder = fs::temp_directory_path() / ("ethconf-settings-" + std::to_string(random()));
    fs::create_directories(m_folder);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }
  // The name comes from SettingsFileName, so "ethconf" gives ethconf.ini, as the first save test
  // checks.
  fs::path File() const { return m_folder / SettingsFileName("ethconf"); }
  const fs::path& Folder() const { return m_folder; }
  static std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The settings as the next start reads them.
  TStartupSettings NextStart() const {
    TIniFile profile;
    bool found = false;
    // A missing file still loads successfully with found set to false, so NextStart also works
    // before the first save.
    EXPECT_TRUE(LoadIniFile(File(), profile, found).Ok);
    return StartupSettings(profile);
  }

 private:
  fs::path m_folder;
};

TEST_F(SettingsFileTest, FirstCloseCreatesTheFileWithOnlyComPort) {
  TIniFile profile;
  // found starts true to prove that LoadIniFile sets it to false for a missing file rather than
  // leaving it unchanged.
  bool found = true;
  ASSERT_TRUE(LoadIniFile(File(), profile, found).Ok);
  EXPECT_FALSE(found);

  ASSERT_TRUE(SaveClosingSettings(File(), "COM 3", true).Ok);
  // A new file holds only [Main] and ComPort in single quotes, written with native line ends.
  EXPECT_EQ(Contents(File()), NativeLines("[Main]\nComPort='COM 3'\n"));
  EXPECT_EQ(NextStart().SelectEntry, "COM 3") << "the quotes come off again";
  EXPECT_EQ(fs::path(File()).filename(), "ethconf.ini");
}

TEST_F(SettingsFileTest, NothingSelectedWritesTwoQuotesAndReadsBackAsCom1) {
  // An empty selection is written as two single quotes, which reads back as the COM 1 fallback.
  ASSERT_TRUE(SaveClosingSettings(File(), "", true).Ok);
  EXPECT_EQ(Contents(File()), NativeLines("[Main]\nComPort=''\n"));
  EXPECT_EQ(NextStart().SelectEntry, "COM 1");
}

TEST_F(SettingsFileTest, DetectComIsWrittenAsZeroOrRemovedAndTheRestKept) {
  // Written with plain \n, to show that saving keeps an existing file's own line ends, comments,
  // other keys and sections.
  std::ofstream(File(), std::ios::binary)
      << "; mine\n[Main]\nWithDebug=True\nDetectCOM=1\n\n[Tools]\nx=1\n";

  // With detection off, DetectCOM=0 replaces the old line in place. ComPort is added after the
  // last key of [Main], before the blank line.
  ASSERT_TRUE(SaveClosingSettings(File(), "COM 12", false).Ok);
  EXPECT_EQ(Contents(File()),
            "; mine\n[Main]\nWithDebug=True\nDetectCOM=0\nComPort='COM 12'\n\n[Tools]\nx=1\n");
  EXPECT_TRUE(NextStart().UntickDetection);
  EXPECT_EQ(NextStart().WithDebug, true);

  // With detection on, the DetectCOM line is removed rather than rewritten as 1, and a missing key
  // reads as on.
  ASSERT_TRUE(SaveClosingSettings(File(), "COM 12", true).Ok);
  EXPECT_EQ(Contents(File()), "; mine\n[Main]\nWithDebug=True\nComPort='COM 12'\n\n[Tools]\nx=1\n");
  EXPECT_FALSE(NextStart().UntickDetection);
}

// A hand-edited file may hold DetectCOM twice; closing with detection on must not leave the
// second line to turn detection off at the next start.
TEST_F(SettingsFileTest, DetectionOnAtCloseStaysOnWhenTheKeyWasListedTwice) {
  std::ofstream(File()) << "[Main]\nDetectCOM=\nDetectCOM=0\n";
  // Both DetectCOM lines have to go, or DetectCOM=0 would turn detection off. The empty one alone
  // reads as on.
  ASSERT_TRUE(SaveClosingSettings(File(), "COM 2", true).Ok);
  EXPECT_FALSE(NextStart().UntickDetection);
  EXPECT_EQ(NextStart().SelectEntry, "COM 2");
}

TEST_F(SettingsFileTest, ASettingsPathThatIsAFolderFailsAndIsReported) {
  // A folder in the settings file's place makes the save fail. The folder count of one shows that
  // no temporary file was left.
  fs::create_directory(File());
  const TIniFileResult result = SaveClosingSettings(File(), "COM 1", true);
  EXPECT_FALSE(result.Ok);
  EXPECT_FALSE(result.Cause.empty());
  EXPECT_TRUE(fs::is_directory(File()));
  EXPECT_EQ(std::distance(fs::directory_iterator(Folder()), fs::directory_iterator()), 1)
      << "no temporary file is left behind";
}

TEST_F(SettingsFileTest, AMissingFolderFailsAndIsReported) {
  const TIniFileResult result =
      SaveClosingSettings(Folder() / "gone" / "ethconf.ini", "COM 1", true);
  EXPECT_FALSE(result.Ok);
  EXPECT_FALSE(result.Cause.empty());
}

TEST_F(SettingsFileTest, AFileOverTheSizeLimitLeavesTheDefaultsAndIsNotRewritten) {
  // The section would turn detection off; padding after it takes the file to the limit.
  const std::string head = "[Main]\nDetectCOM=0\nComPort='COM 7'\n";
  // fileOfSize adds k=v lines while a whole one fits, then fills the gap with semicolons, so the
  // file is exactly size bytes. The head is 35 bytes, so for size 40 one k=v line gives 39 bytes
  // and one semicolon gives 40.
  const auto fileOfSize = [&](std::size_t size) {
    std::string text = head;
    while (text.size() + 4 <= size)
      text += "k=v\n";
    text.append(size - text.size(), ';');
    std::ofstream(File(), std::ios::binary) << text;
    return text;
  };

  // A file of exactly kMaxIniFileBytes is still read, so its DetectCOM=0 takes effect.
  fileOfSize(kMaxIniFileBytes);
  EXPECT_TRUE(NextStart().UntickDetection) << "a file at the limit is read";

  // One byte over the limit fails the load with a cause and leaves the profile empty, so the
  // defaults apply even though the section says otherwise.
  const std::string oversized = fileOfSize(kMaxIniFileBytes + 1);
  TIniFile profile;
  bool found = false;
  const TIniFileResult read = LoadIniFile(File(), profile, found);
  EXPECT_FALSE(read.Ok);
  EXPECT_FALSE(read.Cause.empty());
  const TStartupSettings settings = StartupSettings(profile);
  EXPECT_FALSE(settings.UntickDetection);
  EXPECT_FALSE(settings.SelectEntry);

  // The save refuses too, and the oversized file stays unchanged byte for byte.
  EXPECT_FALSE(SaveClosingSettings(File(), "COM 3", true).Ok);
  EXPECT_EQ(Contents(File()), oversized);
}

}  // namespace
}  // namespace ethconf

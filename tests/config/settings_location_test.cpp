#include "config/settings_location.h"

#include <gtest/gtest.h>
#include <fstream>

#include <filesystem>

#include "tests/config/temp_folder.h"

namespace ethconf {
namespace {

namespace fs = std::filesystem;

bool Writable(const fs::path&) {
  return true;
}
bool ReadOnly(const fs::path&) {
  return false;
}

TEST(SettingsFilePath, BesideACopyInTheUsersFoldersAndInTheUsersSettingsForAnInstalledOne) {
  struct Case {
    const char* folder;
    bool (*takesFiles)(const fs::path&);
    const char* expected;
  };
  const Case cases[] = {
      {"/home/ala/ethconf", Writable, "/home/ala/ethconf/Konf.ini"},
      {"/home/ala/ethconf/", Writable, "/home/ala/ethconf/Konf.ini"},
      {"/home/ala/ethconf", ReadOnly, "/home/ala/.config/ethconf/ethconf.ini"},
      // The superuser may write to /usr/bin, but an installed program is not to be written beside.
      {"/usr/bin", Writable, "/home/ala/.config/ethconf/ethconf.ini"},
      {"/usr/local/bin", Writable, "/home/ala/.config/ethconf/ethconf.ini"},
      {"/usr/lib/../bin", Writable, "/home/ala/.config/ethconf/ethconf.ini"},
      {"/opt/ethconf", Writable, "/home/ala/.config/ethconf/ethconf.ini"},
      // Only whole folder names count.
      {"/usrdata/ethconf", Writable, "/usrdata/ethconf/Konf.ini"},
      {"/media/stick/usr", Writable, "/media/stick/usr/Konf.ini"},
  };
  for (const Case& c : cases) {
    const TSettingsPlaces places{
        c.folder, "Konf.exe", {"/usr", "/opt/", "/bin"}, "/home/ala/.config"};
    EXPECT_EQ(SettingsFilePath(places, c.takesFiles), fs::path(c.expected)) << c.folder;
  }
}

TEST(SettingsFilePath, WindowsFolderNamesMatchInAnyLetterCase) {
  if (fs::path::preferred_separator != L'\\')
    GTEST_SKIP() << "letter case makes different folders here";
  const TSettingsPlaces installed{"C:/Program Files/ethconf",
                                  "ethconf.exe",
                                  {"c:\\PROGRAM FILES"},
                                  "C:\\Users\\ala\\AppData\\Roaming"};
  EXPECT_EQ(SettingsFilePath(installed, Writable),
            fs::path("C:\\Users\\ala\\AppData\\Roaming\\ethconf\\ethconf.ini"));
  const TSettingsPlaces portable{
      "D:/narzedzia", "ethconf.exe", {"c:\\PROGRAM FILES"}, "C:\\Users\\ala\\AppData\\Roaming"};
  EXPECT_EQ(SettingsFilePath(portable, Writable), fs::path("D:/narzedzia/ethconf.ini"));
}

class FolderTakesFilesTest : public TTempFolderTest {};

TEST_F(FolderTakesFilesTest, CreatesAndRemovesAProbeAndSaysNoForAFolderThatIsNotThere) {
  EXPECT_TRUE(FolderTakesFiles(Folder()));
  EXPECT_TRUE(fs::is_empty(Folder()));
  EXPECT_FALSE(FolderTakesFiles(Folder() / "missing"));
  EXPECT_FALSE(fs::exists(Folder() / "missing"));
}

TEST_F(FolderTakesFilesTest, AProbeLeftBehindChangesNothing) {
  // A probe file left by a program that ended before removing it must neither make the folder
  // look read-only nor be taken away.
  // Numbered names are what a probe named by a counter would pick next.
  constexpr int kLeftovers = 64;
  for (int number = 0; number < kLeftovers; ++number)
    std::ofstream(Folder() / (".ethconf-probe-" + std::to_string(number))) << "x";
  EXPECT_TRUE(FolderTakesFiles(Folder()));
  EXPECT_TRUE(FolderTakesFiles(Folder()));
  EXPECT_EQ(std::distance(fs::directory_iterator(Folder()), fs::directory_iterator{}), kLeftovers);
  EXPECT_TRUE(fs::exists(Folder() / ".ethconf-probe-0"));
}

}  // namespace
}  // namespace ethconf

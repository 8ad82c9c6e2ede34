/*
 * Checks on Linux how loading and saving the settings behave when the file system refuses them: a
 * folder nobody may write to, and a FIFO where the settings file should be. The fixture removes
 * write permission from a fresh temporary folder. If a probe file can still be created there, as
 * the superuser can, it also sets the immutable flag. If a probe still succeeds after that, the
 * test is skipped rather than run on a writable folder. TearDown undoes the flag and the
 * permissions before removing the folder, because remove_all cannot delete inside a folder it may
 * not write to.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "config/settings.h"

namespace ethconf {
namespace {

namespace fs = std::filesystem;

// Sets or clears the immutable flag, which stops even the superuser from adding files.
bool SetImmutable(const fs::path& folder, bool on) {
  // O_DIRECTORY makes the open fail for anything but a folder, and the flag ioctls need a
  // descriptor rather than a path.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0)
    return false;
  int flags = 0;
  // The flags are read first so that setting or clearing the immutable bit keeps the folder's
  // other attribute bits. If the read fails, the write is skipped and false is returned.
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

bool CanCreateFileIn(const fs::path& folder) {
  const fs::path probe = folder / "probe";
  // O_EXCL fails if an entry named probe already exists, so a leftover makes the folder count as
  // not writable instead of being overwritten.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0)
    return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

// A settings file in a folder nobody may write to.
class ReadOnlySettingsFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    m_folder = fs::temp_directory_path() / ("ethconf-settings-ro-" + std::to_string(random()));
    fs::create_directories(m_folder);
    std::ofstream(File()) << "[Main]\nComPort='COM 2'\nDetectCOM=0\n";
    // Replace leaves the owner only read and search, so no new entries can be made while the
    // existing settings file can still be reached.
    fs::permissions(m_folder, fs::perms::owner_read | fs::perms::owner_exec,
                    fs::perm_options::replace);
    // Permission bits do not stop the superuser, so the immutable flag is tried only when a probe
    // still succeeds. m_immutable records whether TearDown must clear it.
    if (CanCreateFileIn(m_folder))
      m_immutable = SetImmutable(m_folder, true);
    if (CanCreateFileIn(m_folder))
      GTEST_SKIP() << "cannot make a folder read-only here";
  }
  void TearDown() override {
    if (m_immutable)
      SetImmutable(m_folder, false);
    std::error_code ignored;
    // Write permission has to come back before remove_all can delete the file inside. Errors are
    // ignored so that a failed cleanup does not fail the test.
    fs::permissions(m_folder, fs::perms::owner_all, fs::perm_options::replace, ignored);
    fs::remove_all(m_folder, ignored);
  }
  fs::path File() const { return m_folder / "ethconf.ini"; }

 private:
  fs::path m_folder;
  bool m_immutable = false;
};

TEST_F(ReadOnlySettingsFolderTest, WriteFailsIsReportedAndThePreviousFileStaysWhole) {
  TIniFileResult result;
  // The failure must come back in the result with a non-empty Cause, not as an exception.
  EXPECT_NO_THROW(result = SaveClosingSettings(File(), "COM 5", true));
  EXPECT_FALSE(result.Ok);
  EXPECT_FALSE(result.Cause.empty());
  // Binary mode makes the comparison see exactly the bytes SetUp wrote.
  std::ifstream in(File(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            "[Main]\nComPort='COM 2'\nDetectCOM=0\n");
}

TEST(SettingsFifoTest, AFifoInPlaceOfTheSettingsFileIsNeitherReadNorReplaced) {
  std::random_device random;
  const fs::path folder =
      fs::temp_directory_path() / ("ethconf-settings-fifo-" + std::to_string(random()));
  fs::create_directories(folder);
  const fs::path file = folder / "ethconf.ini";
  ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);

  // Without a writer a plain read would wait for good.
  TIniFile profile;
  bool found = false;
  // A failed load leaves the profile at its defaults, so detection stays on. The save fails as
  // well, and the FIFO is still there afterwards rather than replaced by a regular file.
  EXPECT_FALSE(LoadIniFile(file, profile, found).Ok);
  EXPECT_FALSE(StartupSettings(profile).UntickDetection);
  EXPECT_FALSE(SaveClosingSettings(file, "COM 3", true).Ok);
  EXPECT_TRUE(fs::is_fifo(file));

  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace ethconf

// The port map on a fake tree: COM<n> links win, the fixed device names, the unsafe folder.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "serial/port_names.h"

namespace ethconf {
namespace {

namespace fs = std::filesystem;

// Each test runs in a fresh tree made by mkdtemp under /tmp. Only "run" and the device folder
// exist at first, so PortFolder has to create "ethconf/ports" itself.
class PortMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ethconf-portmap-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_root = pattern;
    m_roots.PortFolder = m_root / "run" / "ethconf" / "ports";
    m_roots.DeviceFolder = m_root / "dev";
    fs::create_directories(m_root / "run");
    fs::create_directories(m_roots.DeviceFolder);
  }
  // Removes the whole tree, including links and changed modes, so tests do not see each other's
  // leftovers.
  void TearDown() override { fs::remove_all(m_root); }

  // Empty regular files serve as devices here; only their names and permissions matter to these
  // tests.
  void MakeDevice(const std::string& name) { std::ofstream(m_roots.DeviceFolder / name) << ""; }

  fs::path m_root;
  TPortRoots m_roots;
};

TEST_F(PortMapTest, PortFolderIsCreatedPrivate) {
  EXPECT_EQ(PortFolder(m_roots), m_roots.PortFolder);
  struct stat info {};
  ASSERT_EQ(::lstat(m_roots.PortFolder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // The folder must be created with exactly mode 0700 and be owned by the effective user.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, ::geteuid());
  // A second call finds it and accepts it.
  EXPECT_EQ(PortFolder(m_roots), m_roots.PortFolder);
}

TEST_F(PortMapTest, LinkWinsOverTheFixedDevice) {
  MakeDevice("ttyS4");
  MakeDevice("pts7");
  // COM5 links to pts7, so port 5 resolves to the link itself rather than to the fixed ttyS4. Port
  // 4 has no link and maps to ttyS3, which is port n to ttyS(n-1).
  fs::create_symlink(m_roots.DeviceFolder / "pts7", PortFolder(m_roots) / "COM5");
  EXPECT_EQ(DevicePathForPort(5, m_roots), (m_roots.PortFolder / "COM5").string());
  EXPECT_EQ(DevicePathForPort(4, m_roots), (m_roots.DeviceFolder / "ttyS3").string());
  // A link to nothing still names the port: opening it then reports a missing device.
  fs::create_symlink(m_root / "gone", m_roots.PortFolder / "COM40");
  EXPECT_EQ(DevicePathForPort(40, m_roots), (m_roots.PortFolder / "COM40").string());
  // Without the folder the fixed names apply and nothing is created.
  fs::remove_all(m_roots.PortFolder);
  // Once the folder is removed, the fixed name is used again, and looking it up does not create
  // the folder anew.
  EXPECT_EQ(DevicePathForPort(5, m_roots), (m_roots.DeviceFolder / "ttyS4").string());
  EXPECT_FALSE(fs::exists(m_roots.PortFolder));
}

TEST_F(PortMapTest, UnsafeFolderIsRefused) {
  PortFolder(m_roots);
  // Any group or other permission bit makes both PortFolder and DevicePathForPort throw.
  for (const mode_t mode : {0770, 0707, 0777}) {
    ASSERT_EQ(::chmod(m_roots.PortFolder.c_str(), mode), 0);
    EXPECT_THROW(PortFolder(m_roots), std::runtime_error) << std::oct << mode;
    EXPECT_THROW(DevicePathForPort(1, m_roots), std::runtime_error) << std::oct << mode;
  }
  ASSERT_EQ(::chmod(m_roots.PortFolder.c_str(), 0700), 0);
  // A link in place of the folder is refused too.
  fs::remove_all(m_roots.PortFolder);
  fs::create_directories(m_root / "elsewhere");
  // The link's target is a real directory, yet the link itself is refused.
  fs::create_directory_symlink(m_root / "elsewhere", m_roots.PortFolder);
  EXPECT_THROW(PortFolder(m_roots), std::runtime_error);
  EXPECT_THROW(DeviceForPort(1, m_roots), std::runtime_error);
  // Only root can hand the folder to uid 65534, so the check for a folder owned by another user
  // runs only as root.
  if (::geteuid() == 0) {
    fs::remove(m_roots.PortFolder);
    fs::create_directory(m_roots.PortFolder);
    ASSERT_EQ(::chmod(m_roots.PortFolder.c_str(), 0700), 0);
    ASSERT_EQ(::chown(m_roots.PortFolder.c_str(), 65534, 65534), 0);
    EXPECT_THROW(PortFolder(m_roots), std::runtime_error);
  }
}

TEST_F(PortMapTest, TheDeviceOpenedIsWhereTheLinkLeads) {
  MakeDevice("pts7");
  MakeDevice("ttyS4");
  const fs::path folder = PortFolder(m_roots);
  fs::create_symlink(m_roots.DeviceFolder / "pts7", folder / "COM5");
  // A relative link target is joined to the link's folder without being resolved, so the check
  // compares the canonical forms.
  fs::create_symlink("../../../dev/pts7", folder / "COM6");
  EXPECT_EQ(DeviceForPort(5, m_roots), (m_roots.DeviceFolder / "pts7").string());
  EXPECT_EQ(DeviceForPort(6, m_roots), (folder / "../../../dev/pts7").string());
  EXPECT_EQ(fs::canonical(DeviceForPort(6, m_roots)), fs::canonical(m_roots.DeviceFolder / "pts7"));
  // A link to a device that has gone still names that device, not the link.
  fs::create_symlink(m_roots.DeviceFolder / "ttyUSB9", folder / "COM40");
  EXPECT_EQ(DeviceForPort(40, m_roots), (m_roots.DeviceFolder / "ttyUSB9").string());
  EXPECT_EQ(DeviceForPort(4, m_roots), (m_roots.DeviceFolder / "ttyS3").string());
  // Port 0 and port 200 have neither a link nor a fixed name, so both give an empty result.
  EXPECT_EQ(DeviceForPort(0, m_roots), "");
  EXPECT_EQ(DeviceForPort(200, m_roots), "");
}

TEST_F(PortMapTest, AnUnsafeParentIsRefused) {
  const fs::path parent = PortFolder(m_roots).parent_path();
  fs::create_symlink(m_roots.DeviceFolder / "pts7", m_roots.PortFolder / "COM5");
  // The parent of the port folder is checked as well; a sticky, world-writable parent (01777) is
  // refused too.
  for (const mode_t mode : {0770, 0707, 0777, 01777}) {
    ASSERT_EQ(::chmod(parent.c_str(), mode), 0);
    EXPECT_THROW(PortFolder(m_roots), std::runtime_error) << std::oct << mode;
    EXPECT_THROW(DevicePathForPort(5, m_roots), std::runtime_error) << std::oct << mode;
    EXPECT_THROW(DeviceForPort(5, m_roots), std::runtime_error) << std::oct << mode;
  }
  ASSERT_EQ(::chmod(parent.c_str(), 0755), 0);
  EXPECT_EQ(DeviceForPort(5, m_roots), (m_roots.DeviceFolder / "pts7").string());
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(parent.c_str(), 65534, 65534), 0);
    EXPECT_THROW(PortFolder(m_roots), std::runtime_error);
    EXPECT_THROW(DeviceForPort(5, m_roots), std::runtime_error);
  }
}

// The check is the kernel's: a device that is missing, or whose permissions keep the user out,
// may not be opened. The superuser is kept out of nothing, so as root the check runs once more
// as another user.
TEST_F(PortMapTest, UserMayOpenOnlyWhatThePermissionsGrant) {
  MakeDevice("ttyUSB0");
  MakeDevice("ttyUSB1");
  const std::string open = (m_roots.DeviceFolder / "ttyUSB0").string();
  const std::string closed = (m_roots.DeviceFolder / "ttyUSB1").string();
  ASSERT_EQ(::chmod(open.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(closed.c_str(), 0600), 0);
  // Lets uid 65534 reach the files below the tree root when the check later runs as that user.
  ASSERT_EQ(::chmod(m_root.c_str(), 0755), 0);
  EXPECT_TRUE(UserMayOpenDevice(open));
  EXPECT_FALSE(UserMayOpenDevice((m_roots.DeviceFolder / "ttyUSB2").string())) << "missing";
  EXPECT_FALSE(UserMayOpenDevice(""));

  if (::geteuid() != 0) {
    // The file belongs to the user but is read-only, and it is refused, so opening it needs write
    // access too.
    ASSERT_EQ(::chmod(closed.c_str(), 0400), 0);
    EXPECT_FALSE(UserMayOpenDevice(closed)) << "read-only";
    return;
  }
  EXPECT_TRUE(UserMayOpenDevice(closed));
  // Only root can switch to uid 65534. The ids are restored before the results are checked, so a
  // failed check never leaves the process running as another user.
  ASSERT_EQ(::seteuid(65534), 0);
  const bool mayOpenClosed = UserMayOpenDevice(closed);
  const bool mayOpenOpen = UserMayOpenDevice(open);
  ASSERT_EQ(::seteuid(0), 0);
  EXPECT_FALSE(mayOpenClosed) << "mode 0600 of another user";
  EXPECT_TRUE(mayOpenOpen) << "mode 0666";
}

TEST(PortMap, FixedDeviceNumbers) {
  const struct {
    std::uint16_t Port;
    const char* Device;
  } cases[] = {{1, "ttyS0"},     {32, "ttyS31"},  {33, "ttyUSB0"}, {36, "ttyUSB3"},
               {64, "ttyUSB31"}, {65, "ttyACM0"}, {96, "ttyACM31"}};
  for (const auto& c : cases) {
    EXPECT_EQ(DeviceFileForPort(c.Port), c.Device);
    EXPECT_EQ(PortNumberForDevice(c.Device), c.Port) << c.Device;
    EXPECT_EQ(PortNumberForDevice(std::string("/dev/") + c.Device), c.Port) << c.Device;
  }
  for (const std::uint16_t port : {0, 97, 200, 65535}) {
    EXPECT_EQ(DeviceFileForPort(port), "") << port;
  }
  // Numbers past a block, leading zeros, extra characters and other device families all map to 0.
  for (const char* name : {"ttyS32", "ttyUSB32", "ttyACM40", "ttyS01", "ttyS", "ttyUSB-1", "ttyS1x",
                           "tty0", "pts/3", "", "ttyAMA0"}) {
    EXPECT_EQ(PortNumberForDevice(name), 0) << name;
  }
}

TEST(PortMap, LinkNames) {
  EXPECT_EQ(PortNumberForLinkName("COM1"), 1);
  EXPECT_EQ(PortNumberForLinkName("COM97"), 97);
  EXPECT_EQ(PortNumberForLinkName("COM65535"), 65535);
  // A link name must be exactly "COM" followed by a decimal number from 1 to 65535, with no
  // leading zero, in upper case.
  for (const char* name : {"COM0", "COM01", "COM65536", "COM", "com3", "COM3 ", "COM-3", "XCOM3"}) {
    EXPECT_EQ(PortNumberForLinkName(name), 0) << name;
  }
}

TEST(PortMap, DefaultFolderFollowsTheRuntimeFolder) {
  // XDG_RUNTIME_DIR is saved and put back afterwards because it belongs to the whole test process.
  // When it is unset, the folder falls back to /tmp/ethconf-<euid>/ports.
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string savedValue = saved != nullptr ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
  EXPECT_EQ(DefaultPortRoots().PortFolder, fs::path("/run/user/4242/ethconf/ports"));
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(DefaultPortRoots().PortFolder,
            fs::path("/tmp/ethconf-" + std::to_string(::geteuid()) + "/ports"));
  EXPECT_EQ(DefaultPortRoots().DeviceFolder, fs::path("/dev"));
  if (saved != nullptr) {
    ::setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
  }
}

}  // namespace
}  // namespace ethconf

/*
 * Tests the POSIX port report against a throwaway tree of fake dev, sys and port folders. Each
 * test fills the tree with dummy device files, serial-core type attributes and COM links, then
 * checks the values that ReadPortReport returns, the warnings from PortFolderProblem and the
 * entries from DetectedPortList. SetUp builds the tree and TearDown deletes it, so no test sees
 * another's files.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "serial/port_discovery.h"
#include "serial/port_report.h"

namespace ethconf {
namespace {

namespace fs = std::filesystem;

// A fake /dev, /sys/class/tty and port folder for one test.
class PortReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // A random suffix keeps concurrent runs from sharing a root.
    m_root = fs::temp_directory_path() / ("ethconf-ports-" + std::to_string(random()));
    fs::create_directories(Dev());
    fs::create_directories(Sys());
    fs::create_directory(Ports());
    // Replacing the mode with owner-only access keeps the umask from leaving group or others bits,
    // so PortFolderProblem starts out empty.
    fs::permissions(Ports(), fs::perms::owner_all, fs::perm_options::replace);
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    fs::remove_all(m_root, ignored);
  }

  fs::path Dev() const { return m_root / "dev"; }
  fs::path Sys() const { return m_root / "sys"; }
  fs::path Ports() const { return m_root / "ports"; }
  TPortReportRoots Roots() const { return {{Ports(), Dev()}, Sys()}; }

  // A one-byte regular file is enough for the report, which only needs the name to exist under
  // dev.
  void Device(const std::string& name) const { std::ofstream(Dev() / name).put('\0'); }
  // A port of the serial core with its type attribute: 0 when no hardware answers.
  void SerialCorePort(const std::string& name, int type) const {
    Device(name);
    fs::create_directories(Sys() / name);
    // Writes the number followed by a newline; ports whose type is 0 are left out of the report.
    std::ofstream(Sys() / name / "type") << type << "\n";
  }
  void Link(int port, const fs::path& target) const {
    fs::create_symlink(target, Ports() / ("COM" + std::to_string(port)));
  }

  std::vector<TPortReportValue> Values() const { return ReadPortReport(Roots()).Values; }

 private:
  fs::path m_root;
};

// Collects the Data fields in report order, so one comparison checks both the COM names and their
// ascending order.
std::vector<std::string> Data(const std::vector<TPortReportValue>& values) {
  std::vector<std::string> data;
  for (const auto& v : values)
    data.push_back(v.Data);
  return data;
}

TEST_F(PortReportTest, ReportsExistingDevicesOfTheFixedMapOnly) {
  // ttyS0 maps to COM1, ttyUSB0 to COM33, ttyUSB3 to COM36 and ttyACM1 to COM66; ttyS40, ttyUSB01,
  // tty0 and null have no number and are dropped.
  SerialCorePort("ttyS0", 4);
  SerialCorePort("ttyS1", 0);  // registered by the driver, no hardware
  SerialCorePort("ttyS2", 0);
  Device("ttyUSB0");
  Device("ttyUSB3");
  Device("ttyACM1");
  Device("ttyS40");
  Device("ttyUSB01");
  Device("tty0");
  Device("null");

  const auto values = Values();
  EXPECT_EQ(Data(values), (std::vector<std::string>{"COM1", "COM33", "COM36", "COM66"}));
  ASSERT_EQ(values.size(), 4U);
  // Name holds the full device path, so index 1 is ttyUSB0 once the report is sorted by number.
  EXPECT_EQ(values[1].Name, (Dev() / "ttyUSB0").string());
  for (const auto& v : values)
    EXPECT_TRUE(v.IsText);
  EXPECT_TRUE(ReadPortReport(Roots()).Found);
}

TEST_F(PortReportTest, ALinkInThePortFolderWinsOverTheFixedDevice) {
  SerialCorePort("ttyS0", 4);
  SerialCorePort("ttyS1", 4);
  SerialCorePort("ttyS2", 4);
  Device("ttyUSB0");
  Link(1, "/dev/null");        // any character device can be given a number
  Link(2, Dev() / "missing");  // a dangling link hides ttyS1: the port would open the link
  Link(3, "/etc/passwd");      // a regular file is no port, and hides ttyS2 as well
  Link(300, "/dev/zero");
  std::ofstream(Ports() / "notes.txt") << "x";

  const auto values = Values();
  // COM2 and COM3 are missing even though ttyS1 and ttyS2 exist, because a link of that number
  // blocks the fixed device whether or not the link works.
  EXPECT_EQ(Data(values), (std::vector<std::string>{"COM1", "COM33", "COM300"}));
  ASSERT_EQ(values.size(), 3U);
  // The reported Name is the link's target, not the link itself.
  EXPECT_EQ(values[0].Name, "/dev/null") << "the device behind it";
  EXPECT_EQ(values[2].Name, "/dev/zero");
}

TEST_F(PortReportTest, LinksInAFolderOthersMayWriteAreIgnored) {
  Device("ttyUSB0");
  Link(300, "/dev/null");
  EXPECT_EQ(PortFolderProblem(Roots().Ports), "");
  // After others get write access, COM300 disappears from the report, leaving only the fixed
  // device.
  fs::permissions(Ports(), fs::perms::others_write, fs::perm_options::add);

  EXPECT_EQ(Data(Values()), std::vector<std::string>{"COM33"});
  const std::string problem = PortFolderProblem(Roots().Ports);
  EXPECT_NE(problem.find(Ports().string()), std::string::npos) << problem;
}

TEST_F(PortReportTest, AParentOfAnotherUserIsReportedBeforeThePortFolderExists) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "a folder of another user is made as root";
  }
  // /tmp/ethconf-<uid> made by someone else: no port folder can be made in it, and the links
  // the user would put there are never listed.
  const fs::path parent = Ports().parent_path() / "taken";
  const TPortRoots roots{parent / "ports", Dev()};
  fs::create_directory(parent);
  fs::permissions(parent, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace);
  // The parent still belongs to the user running the test, so there is nothing to report yet.
  EXPECT_EQ(PortFolderProblem(roots), "");
  // Hands the parent to a different uid; only root can do this, which is why the test skips
  // otherwise.
  ASSERT_EQ(::chown(parent.c_str(), 65534, 65534), 0);

  const std::string problem = PortFolderProblem(roots);
  EXPECT_NE(problem.find(parent.string()), std::string::npos) << problem;
  EXPECT_NE(problem.find("another user"), std::string::npos) << problem;
}

TEST_F(PortReportTest, MissingFoldersGiveAnEmptyReportThatFallsBack) {
  // Every root points at a path that does not exist.
  const TPortReportRoots roots{{Ports() / "none", Dev() / "none"}, Sys() / "none"};
  const TPortReport report = ReadPortReport(roots);
  EXPECT_TRUE(report.Values.empty());
  // nullopt, not an empty list, so callers fall back to their own list.
  EXPECT_EQ(DetectedPortList(report), std::nullopt);
}

TEST_F(PortReportTest, TheReportBecomesEntriesWithTooltips) {
  Device("ttyACM0");
  Device("ttyUSB1");
  const auto list = DetectedPortList(ReadPortReport(Roots()));
  ASSERT_TRUE(list);
  // Labels carry a space after COM and stay sorted by number, so COM 34 comes before COM 65.
  EXPECT_EQ(*list, (std::vector<TPortEntry>{{"COM 34", (Dev() / "ttyUSB1").string()},
                                            {"COM 65", (Dev() / "ttyACM0").string()}}));
}

}  // namespace
}  // namespace ethconf

// The window's settings file as the tool finds and reads it: which file, and its [Ports] map.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tools/cli/port_argument.h"
#include "tools/cli/window_settings.h"

namespace ethconf::cli {
namespace {

namespace fs = std::filesystem;

class WindowSettings : public testing::Test {
 protected:
  void SetUp() override {
    m_root = fs::temp_directory_path() /
             ("ethconf-window-settings-" +
              std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(m_root);
    for (const char* folder : {"system/bin", "own/tools", "own/empty", "user"}) {
      fs::create_directories(m_root / folder);
    }
  }
  void TearDown() override { fs::remove_all(m_root); }

  void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  fs::path m_root;
};

TEST_F(WindowSettings, TheInstalledWindowsFileUnlessACopyKeepsOneBesideTheTool) {
  Write(m_root / "system/bin/ethconf.ini", "[Ports]\n");
  Write(m_root / "own/tools/ethconf.ini", "[Ports]\n");
  const fs::path user = m_root / "user" / "ethconf" / "ethconf.ini";
  struct TCase {
    fs::path toolFolder;
    fs::path expected;
  };
  for (const TCase& c : {
           // Installed: the file beside it is not the window's, whatever it holds.
           TCase{m_root / "system/bin", user},
           // A folder of the user's own with the window's file in it.
           TCase{m_root / "own/tools", m_root / "own/tools/ethconf.ini"},
           // A folder of the user's own without one: the installed window's.
           TCase{m_root / "own/empty", user},
           // The system did not say where the tool is.
           TCase{fs::path(), user},
       }) {
    EXPECT_EQ(WindowSettingsPath(c.toolFolder, {m_root / "system"}, m_root / "user"), c.expected)
        << c.toolFolder;
  }
}

TEST_F(WindowSettings, PortsMapNumbersToNetworkPortsOnly) {
  Write(m_root / "w.ini",
        "[Main]\nComPort='COM 3'\n[Ports]\nCOM 120=rfc2217://10.0.0.5:4001\n"
        "com121=tcp://line-3.plant.example:4002\nCOM 122=/dev/ttyUSB0\nCOM 123=tcp://host\n");
  const TWindowSettings settings = LoadWindowSettings(m_root / "w.ini");
  EXPECT_TRUE(settings.found);
  EXPECT_TRUE(settings.problem.empty()) << settings.problem;
  EXPECT_EQ(settings.portUrls,
            (std::map<std::uint16_t, std::string>{{120, "rfc2217://10.0.0.5:4001"},
                                                  {121, "tcp://line-3.plant.example:4002"}}));

  const TWindowSettings missing = LoadWindowSettings(m_root / "none.ini");
  EXPECT_FALSE(missing.found);
  EXPECT_TRUE(missing.problem.empty());
  EXPECT_TRUE(missing.portUrls.empty());

  // A folder where the file should be cannot be read, and says so.
  EXPECT_FALSE(LoadWindowSettings(m_root / "own").problem.empty());
}

TEST_F(WindowSettings, ANumberOpensItsUrlAndKeepsItsName) {
  std::vector<TPortTarget> ports = {*ParsePortArgument("120"), *ParsePortArgument("COM 5"),
                                    *ParsePortArgument("/dev/ttyUSB0"),
                                    *ParsePortArgument("tcp://10.0.0.9:4000")};
  ApplyPortUrls(ports, {{120, "rfc2217://10.0.0.5:4001"}, {1, "tcp://10.0.0.6:4001"}});
  EXPECT_EQ(ports[0].label, "COM 120");
  EXPECT_EQ(ports[0].devicePath, "rfc2217://10.0.0.5:4001");
  EXPECT_TRUE(ports[0].fromSettings);
  EXPECT_EQ(ports[0].FileLabel(), "COM120");
  EXPECT_TRUE(ports[1].devicePath.empty());
  // A path or URL given keeps its own, though its link is opened with number 1.
  EXPECT_EQ(ports[2].devicePath, "/dev/ttyUSB0");
  EXPECT_EQ(ports[3].devicePath, "tcp://10.0.0.9:4000");
  EXPECT_FALSE(ports[2].fromSettings || ports[3].fromSettings);
}

}  // namespace
}  // namespace ethconf::cli

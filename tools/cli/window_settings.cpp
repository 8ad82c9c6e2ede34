#include "tools/cli/window_settings.h"

#include <system_error>

#include "config/ini_file.h"
#include "config/settings.h"
#include "config/settings_location.h"
#include "config/utf8_path.h"
#include "serial/network_address.h"
#include "tools/cli/executable_folder.h"

namespace ethconf::cli {
namespace {

// The window's program, whose settings file is named after it.
constexpr const char* kWindowProgram = "ethconf";

// The window's own rule puts its file beside it in any folder of the user's that takes files;
// the tool follows a copy of the window only where that copy has written its file.
bool HoldsWindowSettings(const std::filesystem::path& folder) {
  std::error_code error;
  return std::filesystem::is_regular_file(folder / SettingsFileName(kWindowProgram), error);
}

}  // namespace

std::filesystem::path WindowSettingsPath(const std::filesystem::path& toolFolder,
                                         const std::vector<std::filesystem::path>& systemFolders,
                                         const std::filesystem::path& userFolder) {
  if (toolFolder.empty()) {
    return userFolder / "ethconf" / "ethconf.ini";
  }
  return SettingsFilePath(TSettingsPlaces{toolFolder, kWindowProgram, systemFolders, userFolder},
                          HoldsWindowSettings);
}

TWindowSettings LoadWindowSettings(const std::filesystem::path& path) {
  TWindowSettings settings;
  settings.path = path;
  TIniFile profile;
  const TIniFileResult result = LoadIniFile(path, profile, settings.found);
  if (!result.Ok) {
    settings.problem = result.Cause;
    return settings;
  }
  for (auto& [number, url] : PortUrls(profile)) {
    if (ParseNetworkAddress(url)) {
      settings.portUrls.emplace(number, std::move(url));
    }
  }
  return settings;
}

std::filesystem::path ChosenSettingsPath(const std::string& named) {
  if (!named.empty()) {
    // The name comes from the command line as UTF-8, on Windows too.
    return Utf8Path(named);
  }
  return WindowSettingsPath(ExecutableFolder(), SystemProgramFolders(), UserSettingsFolder());
}

void ApplyPortUrls(std::vector<TPortTarget>& ports,
                   const std::map<std::uint16_t, std::string>& urls) {
  for (TPortTarget& port : ports) {
    if (!port.devicePath.empty() || !port.usbName.empty()) {
      continue;
    }
    if (const auto url = urls.find(port.number); url != urls.end()) {
      port.devicePath = url->second;
      port.fromSettings = true;
    }
  }
}

}  // namespace ethconf::cli

#include "tools/cli/ports_command.h"

#include <exception>

#include "serial/port_discovery.h"
#include "serial/port_names.h"
#include "serial/port_report.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/json_text.h"
#include "tools/cli/messages.h"

namespace ethconf::cli {
namespace {

// The fixed list names no devices; the port map still tells which device a number opens.
std::string MappedDevice(std::int32_t number) {
  try {
    return DeviceNameForPort(static_cast<std::uint16_t>(number));
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

int RunPorts(const TCommandLine& line, const TWindowSettings& settings, const TConsole& console) {
  const std::string folderProblem = PortFolderProblem();
  if (!folderProblem.empty()) {
    console.Warning(Tr("{1}; its links are not listed", {folderProblem}));
  }
  std::vector<TPortEntry> entries;
  try {
    entries = WithNetworkPorts(NewPortList(true, [] { return ReadSystemPortReport(); }),
                               settings.portUrls);
  } catch (const std::exception& e) {
    console.Error(e.what());
    return kExitPort;
  }
  TJsonOutput list = TJsonOutput::array();
  for (const TPortEntry& entry : entries) {
    const std::int32_t number = PortNumberOfEntry(entry.Text);
    const bool fromSettings =
        number > 0 && settings.portUrls.count(static_cast<std::uint16_t>(number)) > 0;
    std::string device = entry.Device;
    if (device.empty() && number > 0) {
      device = MappedDevice(number);
    }
    if (line.format == TReadFormat::Text) {
      console.Print(entry.Text + (device.empty() ? "" : "  " + device) + "\n");
    } else {
      list.push_back({{"port", entry.Text},
                      {"device", device.empty() ? TJsonOutput(nullptr) : TJsonOutput(device)},
                      {"fromSettings", fromSettings}});
    }
  }
  if (line.format == TReadFormat::Json) {
    console.Print(WriteJson({{"settingsFile", settings.path.string()},
                             {"settingsFound", settings.found},
                             {"ports", list}}));
  }
  return kExitOk;
}

}  // namespace ethconf::cli

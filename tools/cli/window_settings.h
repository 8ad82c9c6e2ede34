#pragma once
// The window's settings file as the tool reads it: only its section [Ports], which maps the
// window's port numbers to ports on serial device servers, so that "--port 120" reaches the
// module the window reaches as "COM 120".

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tools/cli/port_argument.h"

namespace ethconf::cli {

struct TWindowSettings {
  std::filesystem::path path;
  bool found = false;
  // Why the file could not be read; empty when it was read or is missing.
  std::string problem;
  // The entries of [Ports] whose value is a network port (rfc2217://host:port, tcp://host:port),
  // as the window keeps them; the others it leaves out, and so does the tool.
  std::map<std::uint16_t, std::string> portUrls;
};

// The file the installed window uses, ethconf.ini in the user's settings folder; but, for a tool
// in a folder outside the system's program folders, the ethconf.ini beside it when there is one,
// which a copy of the window kept in that folder reads and writes.
std::filesystem::path WindowSettingsPath(const std::filesystem::path& toolFolder,
                                         const std::vector<std::filesystem::path>& systemFolders,
                                         const std::filesystem::path& userFolder);

// Reads the file; a missing one gives no entries.
TWindowSettings LoadWindowSettings(const std::filesystem::path& path);

// The file for this run: the one named, or else WindowSettingsPath for this program and system.
std::filesystem::path ChosenSettingsPath(const std::string& named);

// Each port given by its number alone opens the URL the settings map that number to.
void ApplyPortUrls(std::vector<TPortTarget>& ports,
                   const std::map<std::uint16_t, std::string>& urls);

}  // namespace ethconf::cli

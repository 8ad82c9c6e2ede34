#include <cstdlib>

#include "config/settings_location.h"

namespace ethconf {

std::vector<std::filesystem::path> SystemProgramFolders() {
  return {"/usr", "/bin", "/sbin", "/lib", "/etc", "/opt"};
}

std::filesystem::path UserSettingsFolder() {
  // $XDG_CONFIG_HOME when it is an absolute path, ~/.config otherwise.
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (configHome != nullptr && configHome[0] == '/')
    return configHome;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr && home[0] == '/' ? home : "/") / ".config";
}

}  // namespace ethconf

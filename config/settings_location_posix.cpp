#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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

bool FolderTakesFiles(const std::filesystem::path& folder) {
  // mkstemp picks a name nobody uses and creates it exclusively, so a file some other program
  // (or an earlier crash) left behind neither answers for the folder nor gets removed.
  std::string probe = (folder / ".ethconf-probe-XXXXXX").string();
  const int file = ::mkostemp(probe.data(), O_CLOEXEC);
  if (file < 0)
    return false;
  ::unlink(probe.c_str());
  ::close(file);
  return true;
}

}  // namespace ethconf

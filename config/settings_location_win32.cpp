#include <windows.h>

#include "config/settings_location.h"

namespace ethconf {

namespace {

std::filesystem::path EnvironmentFolder(const wchar_t* name) {
  wchar_t value[MAX_PATH];
  const DWORD length = ::GetEnvironmentVariableW(name, value, MAX_PATH);
  if (length == 0 || length >= MAX_PATH)
    return {};
  return std::filesystem::path(value);
}

}  // namespace

std::vector<std::filesystem::path> SystemProgramFolders() {
  std::vector<std::filesystem::path> folders;
  for (const wchar_t* name :
       {L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramW6432", L"SystemRoot"}) {
    std::filesystem::path folder = EnvironmentFolder(name);
    if (!folder.empty())
      folders.push_back(std::move(folder));
  }
  return folders;
}

std::filesystem::path UserSettingsFolder() {
  return EnvironmentFolder(L"APPDATA");
}

}  // namespace ethconf

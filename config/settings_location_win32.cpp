#include <windows.h>

#include <string>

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

bool FolderTakesFiles(const std::filesystem::path& folder) {
  // Windows decides by the folder's access list, which its attributes do not show, so the answer
  // is a file actually created. It is created exclusively under a name of this process's own and
  // removed by the system when its handle closes, even if the program ends in between.
  const std::wstring stem = L".ethconf-probe-" + std::to_wstring(::GetCurrentProcessId()) + L"-";
  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    const std::filesystem::path probe =
        folder / (stem + std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(attempt));
    const HANDLE file = ::CreateFileW(
        probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      ::CloseHandle(file);
      return true;
    }
    if (::GetLastError() != ERROR_FILE_EXISTS)
      return false;
  }
  return false;
}

}  // namespace ethconf

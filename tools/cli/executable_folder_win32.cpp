#include <windows.h>

#include <string>

#include "tools/cli/executable_folder.h"

namespace ethconf::cli {

std::filesystem::path ExecutableFolder() {
  // Long paths need more than MAX_PATH; the call says so by filling the whole buffer.
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (size == 0) {
      return {};
    }
    if (size < name.size()) {
      name.resize(size);
      return std::filesystem::path(name).parent_path();
    }
    if (name.size() >= 32768) {
      return {};
    }
    name.resize(name.size() * 2);
  }
}

}  // namespace ethconf::cli

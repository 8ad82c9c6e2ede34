/*
 * Gets the host name from GetComputerNameW as UTF-8. The size goes in as the buffer's capacity and
 * comes back as the name's length without its terminating zero.
 */
#include <windows.h>

#include "protocol/win32_text.h"
#include "tools/cli/station/host_name.h"

namespace ethconf::station {

std::string HostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size) || size == 0) {
    return "station";
  }
  return win32::WideToUtf8(std::wstring_view(name, size));
}

}  // namespace ethconf::station

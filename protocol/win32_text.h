#pragma once
// Windows only: UTF-8 to and from the system's UTF-16, and the system's own text for an error
// code, shared by the Windows files of every library.

#include <string>
#include <string_view>

namespace ethconf::win32 {

std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

// The system's description of an error code (GetLastError()), in UTF-8, without the trailing
// line break; "Windows error <n>" when the system has none.
std::string ErrorText(unsigned long error);

}  // namespace ethconf::win32

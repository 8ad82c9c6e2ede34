// The system's ANSI code page, read once into the table the conversions use. A table keeps one
// byte one character both ways, with no "best fit" letters chosen by the system for characters
// the code page lacks.

#include <windows.h>

#include <string>

#include "protocol/ansi_codepage.h"
#include "protocol/ansi_high_half.h"

namespace ethconf {
namespace {

// The module's fields hold one byte per character, which only a single-byte code page can
// give. A system set to UTF-8 or to an East Asian code page gets the module's own, the Polish
// ANSI code page.
constexpr UINT kFallbackCodePage = 1250;

UINT SingleByteCodePage() {
  const UINT system = GetACP();
  CPINFO info{};
  if (GetCPInfo(system, &info) && info.MaxCharSize == 1) {
    return system;
  }
  return kFallbackCodePage;
}

TAnsiHighHalf ReadHighHalf() {
  const UINT codePage = SingleByteCodePage();
  TAnsiHighHalf table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    const char byte = static_cast<char>(0x80 + i);
    wchar_t character = 0;
    // A byte the code page leaves undefined keeps its own value, as a C1 control.
    if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, &byte, 1, &character, 1) != 1) {
      character = static_cast<wchar_t>(0x80 + i);
    }
    table[i] = static_cast<char16_t>(character);
  }
  return table;
}

}  // namespace

const TAnsiHighHalf& AnsiHighHalf() {
  static const TAnsiHighHalf table = ReadHighHalf();
  return table;
}

std::string AnsiCodePageName() {
  return "Windows-" + std::to_string(SingleByteCodePage());
}

}  // namespace ethconf

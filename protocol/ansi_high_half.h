#pragma once
// The 8-bit code page as a table, supplied by each platform's file: the characters of the bytes
// 0x80 to 0xFF. The bytes below 0x80 are ASCII in every code page this tool uses.

#include <array>

namespace ethconf {

using TAnsiHighHalf = std::array<char16_t, 128>;

const TAnsiHighHalf& AnsiHighHalf();

}  // namespace ethconf

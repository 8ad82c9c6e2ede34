#pragma once
// Windows-1250, the Polish ANSI code page, from our own table: the same on every platform,
// whatever code page the system uses.

#include <string>

#include "protocol/ansi_high_half.h"
#include "protocol/byte_string.h"

namespace ethconf {

// The characters of the bytes 0x80 to 0xFF. The undefined 0x81, 0x83, 0x88, 0x90 and 0x98 keep
// their own value as C1 controls, so the mapping is one-to-one over all 256 bytes.
const TAnsiHighHalf& Windows1250HighHalf();

// Every byte becomes one character, as Windows-1250 reads it.
std::string Windows1250ToUtf8(ByteView bytes);

}  // namespace ethconf

#pragma once
// The login password kept out of protocol traces: the bytes of a frame that carry it are shown
// as "**" instead of in hex.

#include <string>

#include "protocol/byte_string.h"

namespace ethconf {

// The bytes in hex with blanks between them, as a trace shows them, except the bytes that carry
// the login password: the data of a password write (sent, or echoed back by the line) and of
// the module's answer to a password read, escapes included, with the frame check computed from
// them. Those show as "**", and masked tells whether there were any. The module's one-byte
// acknowledgement of a password write is no secret and stays in hex.
std::string MaskedHexText(ByteView wire, bool& masked);

}  // namespace ethconf

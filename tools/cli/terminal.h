#pragma once
// Whether a stream is shown on a terminal, and how text reaches it, one implementation per
// platform.

#include <cstdio>
#include <string_view>

namespace ethconf::cli {

bool IsTerminal(std::FILE* stream);

// Writes UTF-8 text and flushes it. A Windows console shows it as UTF-16, since it reads bytes in
// its own code page; redirected output, and every stream elsewhere, gets the UTF-8 bytes.
void WriteText(std::FILE* stream, std::string_view text);

}  // namespace ethconf::cli

#pragma once
// Whether a stream is shown on a terminal, one implementation per platform.

#include <cstdio>

namespace ethconf::cli {

bool IsTerminal(std::FILE* stream);

}  // namespace ethconf::cli

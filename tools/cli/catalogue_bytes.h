#pragma once
// Where the Polish message catalogue comes from, one implementation per platform: beside the
// installed or built program on POSIX, inside the executable on Windows.

#include <optional>
#include <string>

namespace ethconf::cli {

// The compiled Polish catalogue's bytes; nullopt when it cannot be found or read.
std::optional<std::string> PolishCatalogueBytes();

}  // namespace ethconf::cli

#pragma once
// Where the Polish message catalogue comes from, one implementation per platform: beside the
// installed or built program on POSIX, inside the executable on Windows.

#include <filesystem>
#include <optional>
#include <string>

namespace ethconf::cli {

// The compiled Polish catalogue's bytes; nullopt when it cannot be found or read.
std::optional<std::string> PolishCatalogueBytes();

// POSIX: a catalogue file's bytes; nullopt for anything but a regular file of at most 4 MiB.
std::optional<std::string> CatalogueBytesAt(const std::filesystem::path& path);

}  // namespace ethconf::cli

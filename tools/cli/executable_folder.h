#pragma once
// The folder of the running program, one implementation per platform.

#include <filesystem>

namespace ethconf::cli {

// Empty when the system does not tell.
std::filesystem::path ExecutableFolder();

}  // namespace ethconf::cli

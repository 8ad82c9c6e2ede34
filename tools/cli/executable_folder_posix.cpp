#include <system_error>

#include "tools/cli/executable_folder.h"

namespace ethconf::cli {

std::filesystem::path ExecutableFolder() {
  // The program itself, wherever it was started from and whatever argv[0] says.
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : program.parent_path();
}

}  // namespace ethconf::cli

#include "tools/cli/program_arguments.h"

namespace ethconf::cli {

// The arguments are the bytes the caller passed, UTF-8 in any usual locale.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

}  // namespace ethconf::cli

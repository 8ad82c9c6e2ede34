#include <unistd.h>

#include "tools/cli/terminal.h"

namespace ethconf::cli {

bool IsTerminal(std::FILE* stream) {
  return isatty(fileno(stream)) == 1;
}

}  // namespace ethconf::cli

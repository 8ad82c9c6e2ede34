#include <io.h>

#include "tools/cli/terminal.h"

namespace ethconf::cli {

bool IsTerminal(std::FILE* stream) {
  return _isatty(_fileno(stream)) != 0;
}

}  // namespace ethconf::cli

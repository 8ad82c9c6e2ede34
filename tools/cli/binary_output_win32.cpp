#include <fcntl.h>
#include <io.h>

#include "tools/cli/binary_output.h"

namespace ethconf::cli {

void UseBinaryMode(std::FILE* stream) {
  // What was written in text mode goes out as such before the mode changes.
  std::fflush(stream);
  _setmode(_fileno(stream), _O_BINARY);
}

}  // namespace ethconf::cli

#include "tools/cli/binary_output.h"

namespace ethconf::cli {

// A POSIX stream never changes the bytes it writes.
void UseBinaryMode(std::FILE*) {}

}  // namespace ethconf::cli

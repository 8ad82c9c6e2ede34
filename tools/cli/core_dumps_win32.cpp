/*
 * The Windows form of KeepCoreDumpsOff, which leaves the process unchanged.
 */
#include "tools/cli/core_dumps.h"

namespace ethconf::cli {

void KeepCoreDumpsOff() {}

}  // namespace ethconf::cli

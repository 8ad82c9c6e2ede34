#include "session/core_dumps.h"

namespace ethconf {

void KeepCoreDumpsOff() {}

}  // namespace ethconf

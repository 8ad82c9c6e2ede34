#include <sys/prctl.h>

#include "session/core_dumps.h"

namespace ethconf {

void KeepCoreDumpsOff() {
  // Unlike a core size limit of 0, this holds for a core pattern that pipes to a program too.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace ethconf

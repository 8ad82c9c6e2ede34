/*
 * On systems with no immutable flag this always reports failure, and TReadOnlyFolder then relies
 * on permissions alone.
 */
#include "tests/app/read_only_folder.h"

namespace ethconf::test {

bool SetImmutable(const QString&, bool) {
  return false;
}

}  // namespace ethconf::test

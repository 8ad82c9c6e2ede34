#include <QDir>

#include "tests/app/platform_test_support.h"

namespace ethconf::test {

std::vector<TTerminationSignal> TerminationSignals() {
  return {};
}

void RaiseTerminationSignal(int) {}

bool MakeNonRegularFile(const QString& path) {
  return QDir().mkdir(path);
}

}  // namespace ethconf::test

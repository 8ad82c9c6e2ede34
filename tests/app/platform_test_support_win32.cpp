/*
 * Windows side of the platform support. It has no termination signals and raising one does
 * nothing. A folder serves as the non-regular file, the cause is the system's access-denied text,
 * and newlines become CR LF.
 */
#include <windows.h>

#include <QDir>

#include "protocol/win32_text.h"
#include "tests/app/platform_test_support.h"

namespace ethconf::test {

std::vector<TTerminationSignal> TerminationSignals() {
  return {};
}

void RaiseTerminationSignal(int) {}

bool MakeNonRegularFile(const QString& path) {
  return QDir().mkdir(path);
}

QString NonRegularFileCause() {
  return QString::fromStdString(win32::ErrorText(ERROR_ACCESS_DENIED));
}

QString NativeLineEnds(const QString& text) {
  return QString(text).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

}  // namespace ethconf::test

/*
 * Linux side of the window tests' platform support. It names four termination signals, delivers
 * one to this process with kill, makes a FIFO with mkfifo, names a fixed cause text and returns
 * text unchanged, since newline is already native.
 */
#include <QFile>
#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/app/platform_test_support.h"

namespace ethconf::test {

std::vector<TTerminationSignal> TerminationSignals() {
  return {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT}};
}

void RaiseTerminationSignal(int number) {
  ::kill(::getpid(), number);
}

bool MakeNonRegularFile(const QString& path) {
  return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
}

QString NonRegularFileCause() {
  return QStringLiteral("not a regular file");
}

QString NativeLineEnds(const QString& text) {
  return text;
}

}  // namespace ethconf::test

// Console interrupts on Windows: Ctrl+C, Ctrl+Break, the console's close, logoff and shutdown
// arrive on a thread the system starts for the handler, which records them as the POSIX signals
// they stand for.

#include <windows.h>

#include <csignal>

#include "tools/cli/console_events_win32.h"
#include "tools/cli/interrupts.h"
#include "tools/cli/interrupts_platform.h"
#include "tools/cli/messages.h"

namespace ethconf::cli {
namespace {

// The number SIGHUP has on POSIX systems, for the console's close: the same exit status, 129.
constexpr int kHangUp = 1;
// The number SIGPIPE has on POSIX systems, for a pipe whose reader went away: exit status 141.
constexpr int kBrokenPipe = 13;

// Set when the interrupt watch goes, after the command has ended; made once and kept for the
// process's life, since a handler may still be waiting on it while the process ends.
HANDLE CommandEnded() {
  static const HANDLE ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return ended;
}

// The system ends the process when the handler returns: it waits until the command has closed
// the ports and recorded the units in progress as interrupted.
void WaitForTheCommand() {
  ::WaitForSingleObject(CommandEnded(), INFINITE);
}

}  // namespace

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      RecordInterrupt(SIGINT);
      return TRUE;
    case CTRL_CLOSE_EVENT:
      RecordInterrupt(kHangUp);
      WaitForTheCommand();
      return TRUE;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      RecordInterrupt(SIGTERM);
      WaitForTheCommand();
      return TRUE;
    default:
      return FALSE;
  }
}

struct TInterruptWatch::TWatcher {};

std::string InterruptName(int signal) {
  switch (signal) {
    case SIGINT:
      return "Ctrl+C";
    case SIGTERM:
      return Tr("the end of the session");
    case kHangUp:
      return Tr("the console's close");
    case kBrokenPipe:
      return "SIGPIPE";
    default:
      return "signal " + std::to_string(signal);
  }
}

TInterruptWatch::TInterruptWatch() : m_watcher(std::make_unique<TWatcher>()) {
  ::ResetEvent(CommandEnded());
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

TInterruptWatch::~TInterruptWatch() {
  // The command is over: a handler waiting on a close lets the system end the process now.
  ::SetEvent(CommandEnded());
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

int InterruptDescriptor() {
  return -1;
}

// No wait watches a descriptor on Windows.
void WakeInterruptWaits() {}

// A console program's write to a closed pipe fails there without a signal.
void RecordBrokenPipe() {
  RecordInterrupt(kBrokenPipe);
}

}  // namespace ethconf::cli

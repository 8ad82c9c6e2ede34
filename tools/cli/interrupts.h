#pragma once
// Ctrl+C, Ctrl+\, a kill and a closed terminal end the tool's commands cleanly: the ports are
// closed, which hands back their exclusive mode and lock, and nothing half-done is saved.

#include <functional>
#include <memory>
#include <string>

namespace ethconf::cli {

// While it lives, SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE (on Windows: Ctrl+C, Ctrl+Break
// and the console's close) no longer end the process. The first one is recorded for
// InterruptSignal, and the listener, if any, is told. Made once, by main, before any other thread
// starts, so that every thread leaves these signals to it.
class TInterruptWatch {
 public:
  TInterruptWatch();
  ~TInterruptWatch();
  TInterruptWatch(const TInterruptWatch&) = delete;
  TInterruptWatch& operator=(const TInterruptWatch&) = delete;

 private:
  struct TWatcher;
  std::unique_ptr<TWatcher> m_watcher;
};

// The signal that asked the tool to stop, 0 while none has. Any thread.
int InterruptSignal();

// A descriptor that poll() finds readable once a signal has asked the tool to stop, and from then
// on: a wait on something else (a database server's socket) ends with it. -1 on Windows, where no
// such wait is made. Any thread.
int InterruptDescriptor();

// Records that standard output's reader went away (a pipe into "head -1"): the tool stops as
// for SIGTERM, under the name SIGPIPE, rather than being killed in the middle of a write.
void RecordBrokenPipe();

// "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT" or "SIGPIPE".
std::string InterruptName(int signal);

// The exit status of a command that was interrupted, by the shells' rule 128 + signal number:
// 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP, 131 for SIGQUIT, 141 for SIGPIPE.
int InterruptExitStatus(int signal);

// Runs the callback on the watching thread when a signal arrives, as long as it lives; one at a
// time. Use it to wake a loop that waits for something else.
class TInterruptListener {
 public:
  explicit TInterruptListener(std::function<void()> onInterrupt);
  ~TInterruptListener();
  TInterruptListener(const TInterruptListener&) = delete;
  TInterruptListener& operator=(const TInterruptListener&) = delete;
};

}  // namespace ethconf::cli

// What the platforms share of the interrupt handling: the recorded signal and the listener.

#include "tools/cli/interrupts.h"

#include <atomic>
#include <mutex>

#include "tools/cli/interrupts_platform.h"

namespace ethconf::cli {
namespace {

// The first signal recorded, 0 while none has been; only the compare-exchange in RecordInterrupt
// changes it.
std::atomic<int> g_signal{0};
std::mutex g_listenerMutex;
std::function<void()> g_listener;

}  // namespace

int InterruptSignal() {
  return g_signal.load();
}

int InterruptExitStatus(int signal) {
  return 128 + signal;
}

TInterruptListener::TInterruptListener(std::function<void()> onInterrupt) {
  const std::lock_guard lock(g_listenerMutex);
  g_listener = std::move(onInterrupt);
}

TInterruptListener::~TInterruptListener() {
  const std::lock_guard lock(g_listenerMutex);
  g_listener = nullptr;
}

void RecordInterrupt(int signal) {
  int none = 0;
  // Succeeds only while the value is still 0, so SIGINT then SIGTERM keeps SIGINT and its exit
  // status 130.
  g_signal.compare_exchange_strong(none, signal);
  WakeInterruptWaits();
  // The callback runs under the lock, so a listener's destructor cannot return while its callback
  // still runs.
  const std::lock_guard lock(g_listenerMutex);
  if (g_listener) {
    g_listener();
  }
}

}  // namespace ethconf::cli

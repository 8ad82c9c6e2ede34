#pragma once
// Tells the main thread when the system's serial ports may have changed: a serial device
// appearing in or vanishing from /dev, a COM<n> link added to or removed from the port folder
// (Linux, inotify), a device arriving or leaving (Windows, WM_DEVICECHANGE). It only signals;
// the owner reads the port report again and decides.

#include <atomic>
#include <functional>
#include <memory>

#include "serial/main_thread_queue.h"
#include "serial/port_names.h"

namespace ethconf {

// What a platform watch does: calls changed, on its own thread, after each burst of changes,
// until it is destroyed. The destructor returns only once changed can no longer run.
class IPlatformPortWatch {
 public:
  virtual ~IPlatformPortWatch() = default;
};

// The platform's watch over the system's ports: on Linux /dev and this user's port folder.
// Returns null when the system offers no way to watch; nothing is reported then.
std::unique_ptr<IPlatformPortWatch> StartSystemPortWatch(std::function<void()> changed);
// The same over the given roots (Windows ignores them and watches the whole system).
std::unique_ptr<IPlatformPortWatch> StartPlatformPortWatch(const TPortRoots& roots,
                                                           std::function<void()> changed);

class TPortWatcher {
 public:
  // Starts watching the system's roots; onChange runs on the main thread, through the queue,
  // once for each burst of changes (changes arriving before it has run are folded into it).
  TPortWatcher(IMainThreadQueue& queue, std::function<void()> onChange);
  // The same over the given roots (the tests' fake tree).
  TPortWatcher(IMainThreadQueue& queue, std::function<void()> onChange, const TPortRoots& roots);
  // Main thread: stops the watch; a notification already queued then does nothing.
  ~TPortWatcher();
  TPortWatcher(const TPortWatcher&) = delete;
  TPortWatcher& operator=(const TPortWatcher&) = delete;

  // False when the platform could not watch.
  bool Active() const { return m_watch != nullptr; }

 private:
  // The platform's callback: queues one notification for the main thread.
  std::function<void()> Notifier(IMainThreadQueue& queue) const;

  struct TShared {
    std::function<void()> onChange;
    std::atomic<bool> pending{false};
    bool alive = true;  // main thread only
  };

  std::shared_ptr<TShared> m_shared;
  std::unique_ptr<IPlatformPortWatch> m_watch;
};

}  // namespace ethconf

#include "serial/port_watcher.h"

#include <utility>

namespace ethconf {

TPortWatcher::TPortWatcher(IMainThreadQueue& queue, std::function<void()> onChange)
    : m_shared(std::make_shared<TShared>()) {
  m_shared->onChange = std::move(onChange);
  m_watch = StartSystemPortWatch(Notifier(queue));
}

TPortWatcher::TPortWatcher(IMainThreadQueue& queue, std::function<void()> onChange,
                           const TPortRoots& roots)
    : m_shared(std::make_shared<TShared>()) {
  m_shared->onChange = std::move(onChange);
  m_watch = StartPlatformPortWatch(roots, Notifier(queue));
}

TPortWatcher::~TPortWatcher() {
  m_shared->alive = false;
  m_watch.reset();
}

std::function<void()> TPortWatcher::Notifier(IMainThreadQueue& queue) const {
  return [&queue, shared = m_shared] {
    // One notification at a time on its way: changes that come while it waits are folded in,
    // since the owner reads the whole report anyway.
    if (shared->pending.exchange(true))
      return;
    queue.Post([shared] {
      shared->pending = false;
      if (shared->alive)
        shared->onChange();
    });
  };
}

}  // namespace ethconf

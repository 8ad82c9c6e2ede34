#pragma once
// Calling off an open that waits: for the name service, for a server's answer to the connect, or
// for its negotiation of the line settings.

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

namespace ethconf {

// Shared by the thread that opens and the one that may call the open off. Each stage of the open
// that waits hands in how to end its wait early; Interrupt sets the flag and ends the wait of the
// stage in progress, and every later stage sees the flag before it waits.
class TOpenInterrupt {
 public:
  // Any thread.
  void Interrupt() {
    std::lock_guard lock(m_mutex);
    m_interrupted = true;
    if (m_wake) {
      m_wake();
    }
  }
  // Any thread; takes no lock, so a stage may ask it under a lock of its own that its wake-up
  // takes too.
  bool Interrupted() const { return m_interrupted.load(); }

  // While it lives, Interrupt also runs wake, at once when the open has been called off already.
  // Once it has gone, wake is never run again.
  class TWakeUp {
   public:
    TWakeUp(TOpenInterrupt* owner, std::function<void()> wake) : m_owner(owner) {
      if (m_owner != nullptr) {
        std::lock_guard lock(m_owner->m_mutex);
        m_owner->m_wake = std::move(wake);
        if (m_owner->m_interrupted) {
          m_owner->m_wake();
        }
      }
    }
    ~TWakeUp() {
      if (m_owner != nullptr) {
        std::lock_guard lock(m_owner->m_mutex);
        m_owner->m_wake = nullptr;
      }
    }
    TWakeUp(const TWakeUp&) = delete;
    TWakeUp& operator=(const TWakeUp&) = delete;

   private:
    TOpenInterrupt* m_owner;
  };

 private:
  std::mutex m_mutex;
  std::atomic<bool> m_interrupted{false};
  std::function<void()> m_wake;
};

// True when the open has a way to be called off and has been.
inline bool OpenInterrupted(const TOpenInterrupt* interrupt) {
  return interrupt != nullptr && interrupt->Interrupted();
}

}  // namespace ethconf

#pragma once
// The lock and the condition on Windows: a slim reader/writer lock taken exclusively and a
// condition variable that sleeps on it. Their state is one pointer each, kept here as such, so
// this header does not bring in the system's headers.

#include <chrono>
#include <cstdint>
#include <mutex>

namespace ethconf {

// Usable with std::lock_guard and std::unique_lock. Not recursive; needs no clean-up.
class TMutex {
 public:
  TMutex() = default;
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;

  void lock();
  bool try_lock();
  void unlock();

 private:
  friend class TCondition;
  void* m_state = nullptr;  // an SRWLOCK, which starts as all zero
};

// The waits of std::condition_variable that take a predicate, on a std::unique_lock<TMutex>.
// Every deadline is kept on the steady clock; a wait may end early, and the predicate decides.
class TCondition {
 public:
  using TClock = std::chrono::steady_clock;

  TCondition() = default;
  TCondition(const TCondition&) = delete;
  TCondition& operator=(const TCondition&) = delete;

  void notify_one();
  void notify_all();

  template <class TPredicate>
  void wait(std::unique_lock<TMutex>& lock, TPredicate ready) {
    while (!ready()) {
      WaitOnce(lock, kForever);
    }
  }

  // False when the deadline passed with the predicate still false.
  template <class TPredicate>
  bool wait_until(std::unique_lock<TMutex>& lock, TClock::time_point deadline, TPredicate ready) {
    while (!ready()) {
      const TClock::duration left = deadline - TClock::now();
      if (left <= TClock::duration::zero()) {
        return ready();
      }
      WaitOnce(lock, MillisecondsFor(left));
    }
    return true;
  }

  template <class TRep, class TPeriod, class TPredicate>
  bool wait_for(std::unique_lock<TMutex>& lock, std::chrono::duration<TRep, TPeriod> limit,
                TPredicate ready) {
    return wait_until(lock, TClock::now() + std::chrono::ceil<TClock::duration>(limit), ready);
  }

 private:
  // The system's "no limit", which no finite wait may reach.
  static constexpr std::uint32_t kForever = 0xFFFFFFFF;

  // A positive time to wait in whole milliseconds, rounded up so a wait never ends before its
  // deadline for rounding alone, and capped below kForever.
  static std::uint32_t MillisecondsFor(TClock::duration left) {
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return milliseconds >= kForever - 1 ? kForever - 1 : static_cast<std::uint32_t>(milliseconds);
  }

  // One sleep on the lock, which the caller holds; it holds it again afterwards.
  void WaitOnce(std::unique_lock<TMutex>& lock, std::uint32_t milliseconds);

  void* m_state = nullptr;  // a CONDITION_VARIABLE, which starts as all zero
};

}  // namespace ethconf

// The Windows lock and condition over the system's slim lock and condition variable.

#include "serial/sync_win32.h"

#include <windows.h>

namespace ethconf {
namespace {

static_assert(sizeof(SRWLOCK) == sizeof(void*));
static_assert(sizeof(CONDITION_VARIABLE) == sizeof(void*));
static_assert(INFINITE == 0xFFFFFFFF);

PSRWLOCK Lock(void*& state) {
  return reinterpret_cast<PSRWLOCK>(&state);
}

PCONDITION_VARIABLE Condition(void*& state) {
  return reinterpret_cast<PCONDITION_VARIABLE>(&state);
}

}  // namespace

void TMutex::lock() {
  AcquireSRWLockExclusive(Lock(m_state));
}

bool TMutex::try_lock() {
  return TryAcquireSRWLockExclusive(Lock(m_state)) != 0;
}

void TMutex::unlock() {
  ReleaseSRWLockExclusive(Lock(m_state));
}

void TCondition::notify_one() {
  WakeConditionVariable(Condition(m_state));
}

void TCondition::notify_all() {
  WakeAllConditionVariable(Condition(m_state));
}

// A timeout is no failure here: the caller looks at its predicate and the clock again.
void TCondition::WaitOnce(std::unique_lock<TMutex>& lock, std::uint32_t milliseconds) {
  SleepConditionVariableSRW(Condition(m_state), Lock(lock.mutex()->m_state), milliseconds, 0);
}

}  // namespace ethconf

#pragma once
// Whether a port's chain still moves on. A module that answers slowly still completes its
// replies, step by step, however long the whole chain takes; one that keeps sending without a
// reply ever completing never gets the chain to another step, and its own reply time-out never
// strikes while bytes keep coming.

#include <chrono>

#include "protocol/machine_state.h"

namespace ethconf {

// How long a chain may stay at one step before every front end gives it up.
inline constexpr std::chrono::seconds kStallLimit{60};

class TProgressWatch {
 public:
  using TClock = std::chrono::steady_clock;

  TProgressWatch(std::chrono::milliseconds limit, TClock::time_point now)
      : m_limit(limit), m_since(now) {}

  // Takes the chain's step as seen now; true once it has stayed the same for the whole limit.
  bool Stalled(TMachineState step, TClock::time_point now) {
    if (step != m_step) {
      m_step = step;
      m_since = now;
    }
    return now - m_since >= m_limit;
  }

 private:
  std::chrono::milliseconds m_limit;
  TMachineState m_step = msNone;
  TClock::time_point m_since;
};

}  // namespace ethconf

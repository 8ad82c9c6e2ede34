// The rule that ends a chain which no longer moves on, on a made-up clock.

#include <gtest/gtest.h>

#include "session/progress_watch.h"

namespace ethconf {
namespace {

using namespace std::chrono_literals;

TEST(ProgressWatch, ASlowChainThatMovesOnIsNeverGivenUp) {
  // Each reply takes 50 s, in pieces: the whole read takes minutes.
  const auto start = TProgressWatch::TClock::time_point{};
  TProgressWatch watch(60s, start);
  const TMachineState steps[] = {msReadVersion, msReadStatus, msReadConfig,        msReadREST,
                                 msReadNTP,     msReadPeriod, msReadLoginPassword, msReadToken};
  auto now = start;
  for (const TMachineState step : steps) {
    EXPECT_FALSE(watch.Stalled(step, now));
    now += 50s;
    EXPECT_FALSE(watch.Stalled(step, now)) << "50 s at one step";
  }
  EXPECT_GT(now - start, 60s * 6);
}

TEST(ProgressWatch, AChainStuckAtOneStepIsGivenUpAfterTheLimit) {
  // A module that keeps sending bytes that never make a reply: the step never changes.
  const auto start = TProgressWatch::TClock::time_point{};
  TProgressWatch watch(60s, start);
  EXPECT_FALSE(watch.Stalled(msReadVersion, start));
  EXPECT_FALSE(watch.Stalled(msReadStatus, start + 30s));
  EXPECT_FALSE(watch.Stalled(msReadStatus, start + 89s));
  EXPECT_TRUE(watch.Stalled(msReadStatus, start + 90s));
}

TEST(ProgressWatch, TheFirstStepCountsFromTheStart) {
  // A chain that never leaves its first state (msNone before it starts) still ends.
  const auto start = TProgressWatch::TClock::time_point{};
  TProgressWatch watch(60s, start);
  EXPECT_FALSE(watch.Stalled(msNone, start + 59s));
  EXPECT_TRUE(watch.Stalled(msNone, start + 60s));
}

}  // namespace
}  // namespace ethconf

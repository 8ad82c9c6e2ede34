/*
 * Sums the process's kernel and user CPU time from GetProcessTimes, in milliseconds, and returns 0
 * if that call fails.
 */
#include <windows.h>

#include "bench/cpu_time.h"

namespace ethconf::bench {

double ProcessCpuMs() {
  FILETIME creation{};
  FILETIME exit{};
  FILETIME kernel{};
  FILETIME user{};
  if (!GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user)) {
    return 0;
  }
  // Both counts are in units of 100 ns.
  const auto ms = [](const FILETIME& t) {
    // Joins the two 32-bit halves into one count; 10'000 of these units make 1 ms.
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                               t.dwLowDateTime) /
           10'000.0;
  };
  return ms(kernel) + ms(user);
}

}  // namespace ethconf::bench

/*
 * Sums the process's user and system CPU time from getrusage, turning seconds and microseconds
 * into milliseconds.
 */
#include <sys/resource.h>

#include "bench/cpu_time.h"

namespace ethconf::bench {

double ProcessCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

}  // namespace ethconf::bench

#pragma once
// CPU time of the whole process, for the benchmarks.

namespace ethconf::bench {

// CPU time the process has used so far, user and system, in milliseconds.
double ProcessCpuMs();

}  // namespace ethconf::bench

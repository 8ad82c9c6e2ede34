// On Windows the simulator does not run inside the benchmark: it serves a pseudo-terminal, which
// only the POSIX side has.

#include <stdexcept>

#include "bench/chain_module.h"

namespace ethconf::bench {

std::unique_ptr<IChainModule> StartInProcessModule(unsigned, std::chrono::milliseconds) {
  throw std::runtime_error(
      "the simulator serves only on Linux: start ethconf-sim --baud 115200 --turnaround-ms 1 "
      "there, map its pseudo-terminal to a COM port and give --port");
}

}  // namespace ethconf::bench

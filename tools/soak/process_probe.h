#pragma once
// What the soak's own process holds: open descriptors and threads, counted after every chain to
// catch what a chain leaves behind.

#include <cstddef>

namespace ethconf::soak {

struct TProcessCounts {
  std::size_t descriptors = 0;
  std::size_t threads = 0;
};

TProcessCounts CountProcessResources();

}  // namespace ethconf::soak

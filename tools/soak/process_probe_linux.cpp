#include "tools/soak/process_probe.h"

#include <filesystem>
#include <system_error>

namespace ethconf::soak {
namespace {

std::size_t Entries(const char* folder) {
  std::error_code error;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  return count;
}

}  // namespace

TProcessCounts CountProcessResources() {
  // The listing's own descriptor is open while /proc/self/fd is read and counts once.
  return {Entries("/proc/self/fd"), Entries("/proc/self/task")};
}

}  // namespace ethconf::soak

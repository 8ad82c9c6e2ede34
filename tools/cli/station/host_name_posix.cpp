/*
 * Gets the host name from gethostname; one byte is held back so the zeroed buffer always stays
 * terminated.
 */
#include <unistd.h>

#include "tools/cli/station/host_name.h"

namespace ethconf::station {

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
    return "station";
  }
  return name;
}

}  // namespace ethconf::station

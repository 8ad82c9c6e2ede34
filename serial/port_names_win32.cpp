// The device name for a port number on Windows.

#include "serial/port_names.h"

namespace ethconf {

std::string DeviceNameForPort(std::uint16_t port) {
  if (port == 0) {
    return {};
  }
  // The "\\.\" prefix reaches every port; a bare "COM10" and above would name a file.
  return "\\\\.\\COM" + std::to_string(port);
}

bool UserMayOpenDevice(const std::string&) {
  return true;
}

}  // namespace ethconf

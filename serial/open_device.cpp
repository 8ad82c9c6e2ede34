// The device behind a name: a network port or a local serial device.

#include "serial/network_address.h"
#include "serial/network_device.h"
#include "serial/serial_device.h"

namespace ethconf {

std::unique_ptr<ISerialDevice> OpenDevice(const std::string& name, const TLineSettings& settings,
                                          TOpenInterrupt* interrupt) {
  if (IsNetworkPortName(name)) {
    return OpenNetworkDevice(name, settings, interrupt);
  }
  return OpenSerialDevice(name, settings);
}

}  // namespace ethconf

#include "serial/usb_serial_ports.h"

namespace ethconf {

// The Windows port list comes from the registry, which says nothing of the USB adapter behind a
// COM port; its device properties are not read yet, so no port has USB details there.
std::vector<TUsbSerialPort> UsbSerialPorts(const std::filesystem::path&,
                                           const std::filesystem::path&) {
  return {};
}

}  // namespace ethconf

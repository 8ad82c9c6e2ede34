#include "serial/usb_serial_ports.h"

namespace ethconf {

bool IsUsbPortName(std::string_view name) {
  return (name.starts_with(kUsbSerialPrefix) && name.size() > kUsbSerialPrefix.size()) ||
         (name.starts_with(kUsbPathPrefix) && name.size() > kUsbPathPrefix.size());
}

std::string DeviceForUsbName(std::string_view name, const std::vector<TUsbSerialPort>& ports) {
  const bool bySerial = name.starts_with(kUsbSerialPrefix);
  const std::string_view wanted =
      name.substr(bySerial ? kUsbSerialPrefix.size() : kUsbPathPrefix.size());
  std::string found;
  int matches = 0;
  for (const TUsbSerialPort& port : ports) {
    const std::string& key = bySerial ? port.serial : port.location;
    if (!key.empty() && key == wanted) {
      found = port.device;
      ++matches;
    }
  }
  return matches == 1 ? found : std::string();
}

}  // namespace ethconf

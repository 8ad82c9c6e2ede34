/*
 * Resolves port names of the form "usb-serial:<serial>" or "usb-path:<location>" to a device among
 * the gathered USB serial ports, and splits a Windows USB instance ID into vendor, product and
 * serial. The matching works on the fields the platform gatherers fill in, so the same name rules
 * hold on Linux and Windows.
 */
#include "serial/usb_serial_ports.h"

namespace ethconf {

bool IsUsbPortName(std::string_view name) {
  return (name.starts_with(kUsbSerialPrefix) && name.size() > kUsbSerialPrefix.size()) ||
         (name.starts_with(kUsbPathPrefix) && name.size() > kUsbPathPrefix.size());
}

std::string DeviceForUsbName(std::string_view name, const std::vector<TUsbSerialPort>& ports) {
  // Any name without the serial prefix is read as a location name, so callers are expected to pass
  // only names IsUsbPortName accepts.
  const bool bySerial = name.starts_with(kUsbSerialPrefix);
  const std::string_view wanted =
      name.substr(bySerial ? kUsbSerialPrefix.size() : kUsbPathPrefix.size());
  std::string found;
  int matches = 0;
  for (const TUsbSerialPort& port : ports) {
    const std::string& key = bySerial ? port.serial : port.location;
    // Skipping empty keys keeps an adapter without a serial number from matching anything.
    if (!key.empty() && key == wanted) {
      found = port.device;
      ++matches;
    }
  }
  // Two adapters both with serial "A1" give matches == 2 and so an empty result.
  return matches == 1 ? found : std::string();
}

TUsbInstanceId ParseUsbInstanceId(std::string_view id) {
  TUsbInstanceId parsed;
  const auto upper = [](std::string_view text) {
    std::string out(text);
    for (char& c : out) {
      c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
  };
  // For "USB\VID_0403&PID_6001\A10K3Q7Z" first is 3, and "usb" passes too because the enumerator
  // is compared in upper case.
  const std::size_t first = id.find('\\');
  if (first == std::string_view::npos || upper(id.substr(0, first)) != "USB") {
    return parsed;
  }
  const std::size_t second = id.find('\\', first + 1);
  // With no second backslash the length wraps around and substr takes the rest of the ID.
  const std::string hardware = upper(id.substr(first + 1, second - first - 1));
  const auto field = [&hardware](std::string_view key) {
    const std::size_t at = hardware.find(key);
    if (at == std::string::npos) {
      return std::string();
    }
    const std::size_t start = at + key.size();
    // From "VID_0403&PID_6001" the key "VID_" yields "0403", up to the next '&' or the end.
    return hardware.substr(start, hardware.find('&', start) - start);
  };
  parsed.vendorId = field("VID_");
  parsed.productId = field("PID_");
  if (second != std::string_view::npos) {
    const std::string_view instance = id.substr(second + 1);
    if (!instance.empty() && instance.find('&') == std::string_view::npos) {
      parsed.serial = std::string(instance);
    }
  }
  // Only the hex IDs are lowercased; the serial keeps its case, since it is compared exactly.
  for (std::string* hex : {&parsed.vendorId, &parsed.productId}) {
    for (char& c : *hex) {
      c = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return parsed;
}

}  // namespace ethconf

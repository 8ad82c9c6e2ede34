#include <algorithm>
#include <fstream>
#include <map>
#include <system_error>

#include "serial/usb_serial_ports.h"

namespace ethconf {
namespace {

namespace fs = std::filesystem;

// A sysfs attribute's first line; empty when it is missing.
std::string Attribute(const fs::path& folder, const char* name) {
  std::ifstream file(folder / name);
  std::string line;
  std::getline(file, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) {
    line.pop_back();
  }
  return line;
}

}  // namespace

// /sys/class/tty/<name>/device leads to the USB interface the port belongs to (or a folder
// below it); the USB device is the nearest folder above with an idVendor, and its folder name is
// its place on the hubs ("1-1.4"). An adapter with several ports gives each its interface
// ("1-1.4:1.0", "1-1.4:1.1"), so the location names the interface when the device has more
// than one serial port.
std::vector<TUsbSerialPort> UsbSerialPorts(const fs::path& classTty, const fs::path& devices) {
  std::vector<TUsbSerialPort> ports;
  std::map<std::string, int> portsOfDevice;
  std::vector<std::string> interfaces;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(classTty, error)) {
    const std::string name = entry.path().filename().string();
    std::error_code ignored;
    const fs::path device = fs::canonical(entry.path() / "device", ignored);
    if (ignored) {
      continue;  // a virtual terminal: no device behind it
    }
    fs::path usb = device;
    std::string interface;
    while (!usb.empty() && usb != usb.root_path() && !fs::exists(usb / "idVendor", ignored)) {
      if (usb.filename().string().find(':') != std::string::npos) {
        interface = usb.filename().string();
      }
      usb = usb.parent_path();
    }
    if (usb.empty() || usb == usb.root_path()) {
      continue;  // not on USB
    }
    TUsbSerialPort port;
    port.device = (devices / name).string();
    port.vendorId = Attribute(usb, "idVendor");
    port.productId = Attribute(usb, "idProduct");
    port.manufacturer = Attribute(usb, "manufacturer");
    port.product = Attribute(usb, "product");
    port.serial = Attribute(usb, "serial");
    port.location = usb.filename().string();
    ++portsOfDevice[port.location];
    ports.push_back(port);
    interfaces.push_back(interface);
  }
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (portsOfDevice[ports[i].location] > 1 && !interfaces[i].empty()) {
      ports[i].location = interfaces[i];
    }
  }
  std::sort(ports.begin(), ports.end(),
            [](const TUsbSerialPort& a, const TUsbSerialPort& b) { return a.device < b.device; });
  return ports;
}

}  // namespace ethconf

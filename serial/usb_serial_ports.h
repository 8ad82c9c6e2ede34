#pragma once
// USB serial adapters by what stays the same when they are plugged in again: their serial
// number, and the hub port they sit in. A station with sixteen identical adapters names its
// ports "usb-serial:A10K3Q7Z" or "usb-path:1-1.4", and each open finds the device anew.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ethconf {

struct TUsbSerialPort {
  std::string device;            // "/dev/ttyUSB0"; "\\.\COM5" on Windows
  std::uint16_t portNumber = 0;  // Windows: its COM number; 0 elsewhere, where the device tells
  std::string vendorId;          // "0403", in hex as the system writes it
  std::string productId;
  std::string manufacturer;
  std::string product;
  std::string serial;    // empty when the adapter has none
  std::string location;  // the hub path, "1-1.4"; with the interface, "1-1.4:1.1", when the
                         // adapter has several ports. On Windows the USB device's location
                         // path, "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(4)".
};

// What a Windows USB device instance ID tells: "USB\VID_0403&PID_6001\A10K3Q7Z" is vendor 0403,
// product 6001, serial A10K3Q7Z. Windows makes up an instance part with '&' in it for a device
// without a serial number; that is no serial. Empty fields for an ID that is not a USB one.
struct TUsbInstanceId {
  std::string vendorId;
  std::string productId;
  std::string serial;
};
TUsbInstanceId ParseUsbInstanceId(std::string_view id);

// The system's USB serial ports, gathered afresh: from sysfs on Linux (the roots are the tests'
// fake tree), from the ports' device properties on Windows (the roots are not used there).
std::vector<TUsbSerialPort> UsbSerialPorts(const std::filesystem::path& classTty = "/sys/class/tty",
                                           const std::filesystem::path& devices = "/dev");

// The name prefixes --port takes.
inline constexpr std::string_view kUsbSerialPrefix = "usb-serial:";
inline constexpr std::string_view kUsbPathPrefix = "usb-path:";

// True for "usb-serial:..." and "usb-path:..." with something after the colon.
bool IsUsbPortName(std::string_view name);

// The device the name leads to among the ports: by serial number, or by hub location. Empty when
// no port matches, or when two adapters share the serial number (a name that could open either
// opens neither).
std::string DeviceForUsbName(std::string_view name, const std::vector<TUsbSerialPort>& ports);

}  // namespace ethconf

#pragma once
// The value of --port: "COM 5", "COM5", "5", a device path, or a port on a serial device server
// (rfc2217://host:port or tcp://host:port).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ethconf::cli {

struct TPortTarget {
  // How the tool names the port in its output: "COM 5", or the device path or URL as given.
  std::string label;
  // The number the link is opened with. For a device path it only has to be valid.
  std::uint16_t number = 0;
  // Set for a device path or URL: the link opens it instead of the device the number maps to.
  std::string devicePath;
  // The number is the window's and its URL came from the section [Ports] of its settings file.
  bool fromSettings = false;
  // "usb-serial:SERIAL" or "usb-path:LOCATION": the device is looked up at every open, so an
  // adapter plugged in again, under another ttyUSB name, is found.
  std::string usbName;

  // The label as a part of a file name: "COM5" (also for a number the settings map to a URL),
  // "rfc2217-10.0.0.5-4001", or the path with its separators replaced.
  std::string FileLabel() const;
};

// A port number from 1 to 65535 written as "COM 5", "COM5" (letter case ignored) or "5"; any
// value with a "/" (or, on Windows, a "\") is a device path, except a name with a scheme
// ("rfc2217://", "tcp://"), which must be a well-formed network port; "usb-serial:SERIAL" and
// "usb-path:LOCATION" name a USB adapter. Nothing for anything else.
std::optional<TPortTarget> ParsePortArgument(std::string_view text);

}  // namespace ethconf::cli

/*
 * Turns the value of --port into a TPortTarget and names that target for file names.
 * ParsePortArgument tries the forms in a fixed order: a USB adapter name, a network name with a
 * scheme, anything holding a slash or backslash, and last a port number. FileLabel checks the
 * fields a parse set in a matching order: the USB name, then the number, then a network address,
 * then the path.
 */
#include "tools/cli/port_argument.h"

#include <algorithm>
#include <cctype>

#include "serial/network_address.h"
#include "serial/port_names.h"
#include "serial/usb_serial_ports.h"

namespace ethconf::cli {
namespace {

bool StartsWithCom(std::string_view text) {
  return text.size() >= 3 && std::toupper(static_cast<unsigned char>(text[0])) == 'C' &&
         std::toupper(static_cast<unsigned char>(text[1])) == 'O' &&
         std::toupper(static_cast<unsigned char>(text[2])) == 'M';
}

TPortTarget Target(std::string label, std::uint16_t number, std::string devicePath = {},
                   std::string usbName = {}) {
  TPortTarget target;
  target.label = std::move(label);
  target.number = number;
  target.devicePath = std::move(devicePath);
  target.usbName = std::move(usbName);
  return target;
}

}  // namespace

std::string TPortTarget::FileLabel() const {
  if (!usbName.empty()) {
    std::string name = usbName;
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c == '/' || c == '\\' || c == ':'; }, '_');
    return name;
  }
  // A parsed number leaves devicePath empty; a number whose URL came from the settings keeps its
  // COM name even though devicePath is set.
  if (devicePath.empty() || fromSettings) {
    return "COM" + std::to_string(number);
  }
  if (const auto address = ParseNetworkAddress(devicePath)) {
    // rfc2217-10.0.0.5-4001; an IPv6 address keeps its digits with '_' for ':'.
    std::string host = address->Host;
    std::replace(host.begin(), host.end(), ':', '_');
    return devicePath.substr(0, devicePath.find(':')) + "-" + host + "-" +
           std::to_string(address->Port);
  }
  std::string name;
  for (const char c : devicePath) {
    name += (c == '/' || c == '\\' || c == ':') ? '_' : c;
  }
  return name;
}

std::optional<TPortTarget> ParsePortArgument(std::string_view text) {
  if (IsUsbPortName(text)) {
    return Target(std::string(text), 1, {}, std::string(text));
  }
  if (IsNetworkPortName(text)) {
    // A scheme name that does not parse is refused here, because its "//" would otherwise pass the
    // device path test below.
    if (!ParseNetworkAddress(text)) {
      return std::nullopt;
    }
    return Target(std::string(text), 1, std::string(text));
  }
  if (text.find('/') != std::string_view::npos || text.find('\\') != std::string_view::npos) {
    return Target(std::string(text), 1, std::string(text));
  }
  std::string_view digits = text;
  if (StartsWithCom(digits)) {
    digits.remove_prefix(3);
    // One space is allowed after COM, so "COM 5" and "COM5" both leave "5".
    if (!digits.empty() && digits.front() == ' ') {
      digits.remove_prefix(1);
    }
  }
  const auto number = ParsePortNumber(digits);
  if (!number) {
    return std::nullopt;
  }
  // The label is rebuilt from the number, so "com5" and "5" both print as "COM 5".
  return Target("COM " + std::to_string(*number), *number);
}

}  // namespace ethconf::cli

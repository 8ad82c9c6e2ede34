/*
 * Lists the ports the window would offer, detected ones plus the network ports from the settings,
 * each with the device its number opens and any USB adapter behind it. Entries come from the port
 * list, a missing device is filled in from the port map, and the adapter is matched by resolved
 * device path or by port number. Text output prints one line per entry as it goes; JSON output
 * collects the entries and prints one document after the loop.
 */
#include "tools/cli/ports_command.h"

#include <exception>
#include <filesystem>

#include "config/utf8_path.h"
#include "serial/port_discovery.h"
#include "serial/port_names.h"
#include "serial/port_report.h"
#include "serial/usb_serial_ports.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/json_text.h"
#include "tools/cli/messages.h"
#include "tools/cli/report_format.h"

namespace ethconf::cli {
namespace {

// The fixed list names no devices; the port map still tells which device a number opens.
std::string MappedDevice(std::int32_t number) {
  try {
    // A number the port map cannot resolve throws; the entry is then listed without a device
    // instead of ending the command.
    return DeviceNameForPort(static_cast<std::uint16_t>(number));
  } catch (const std::exception&) {
    return {};
  }
}

// "usb-serial:A10K3Q7Z usb-path:1-1.4 (0403:6001 FTDI FT232R USB UART)": the names that find
// the adapter again after it is plugged in anew, and what it says it is.
std::string UsbText(const TUsbSerialPort& usb) {
  std::string text;
  // The serial number is left out when the adapter reports none, while the USB path and ids are
  // always printed.
  if (!usb.serial.empty()) {
    text += std::string(kUsbSerialPrefix) + usb.serial + " ";
  }
  text += std::string(kUsbPathPrefix) + usb.location + " (" + usb.vendorId + ":" + usb.productId;
  for (const std::string* part : {&usb.manufacturer, &usb.product}) {
    if (!part->empty()) {
      text += " " + *part;
    }
  }
  // The whole text, including the adapter's own manufacturer and product strings, passes through
  // TerminalSafe.
  return TerminalSafe(text + ")");
}

// The USB adapter behind the entry: the one its device leads to, followed through links (a
// COM<n> link, /dev/serial/by-id), or the one the port map gives its number (Windows).
const TUsbSerialPort* UsbAdapterOf(std::int32_t number, const std::string& device,
                                   const std::vector<TUsbSerialPort>& adapters) {
  std::error_code error;
  // An empty device skips resolution; a failed canonical leaves error set, so the path comparison
  // below is skipped and only the port number can match.
  const std::string resolved =
      device.empty() ? std::string() : std::filesystem::canonical(device, error).string();
  for (const TUsbSerialPort& adapter : adapters) {
    if ((!resolved.empty() && !error && adapter.device == resolved) ||
        (adapter.portNumber != 0 && adapter.portNumber == number)) {
      return &adapter;
    }
  }
  return nullptr;
}

}  // namespace

int RunPorts(const TCommandLine& line, const TWindowSettings& settings, const TConsole& console) {
  const std::string folderProblem = PortFolderProblem();
  if (!folderProblem.empty()) {
    console.Warning(Tr("{1}; its links are not listed", {folderProblem}));
  }
  std::vector<TPortEntry> entries;
  // A port report that cannot be read ends the command with kExitPort and lists nothing.
  try {
    entries = WithNetworkPorts(NewPortList(true, [] { return ReadSystemPortReport(); }),
                               settings.portUrls);
  } catch (const std::exception& e) {
    console.Error(e.what());
    return kExitPort;
  }
  const std::vector<TUsbSerialPort> adapters = UsbSerialPorts();
  TJsonOutput list = TJsonOutput::array();
  for (const TPortEntry& entry : entries) {
    const std::int32_t number = PortNumberOfEntry(entry.Text);
    // Only positive numbers are looked up among the settings' port URLs.
    const bool fromSettings =
        number > 0 && settings.portUrls.count(static_cast<std::uint16_t>(number)) > 0;
    std::string device = entry.Device;
    if (device.empty() && number > 0) {
      device = MappedDevice(number);
    }
    const TUsbSerialPort* usb = UsbAdapterOf(number, device, adapters);
    if (line.format == TReadFormat::Text) {
      console.Print(entry.Text + (device.empty() ? "" : "  " + device) +
                    (usb != nullptr ? "  " + UsbText(*usb) : "") + "\n");
    } else {
      // Stays JSON null when no adapter matched the entry.
      TJsonOutput usbDocument = nullptr;
      if (usb != nullptr) {
        usbDocument = {{"vendorId", usb->vendorId},
                       {"productId", usb->productId},
                       {"manufacturer", usb->manufacturer},
                       {"product", usb->product},
                       {"serial", usb->serial},
                       {"location", usb->location}};
      }
      list.push_back({{"port", entry.Text},
                      {"device", device.empty() ? TJsonOutput(nullptr) : TJsonOutput(device)},
                      {"fromSettings", fromSettings},
                      {"usb", usbDocument}});
    }
  }
  if (line.format == TReadFormat::Json) {
    console.Print(WriteJson({{"settingsFile", PathUtf8(settings.path)},
                             {"settingsFound", settings.found},
                             {"ports", list}}));
  }
  return kExitOk;
}

}  // namespace ethconf::cli

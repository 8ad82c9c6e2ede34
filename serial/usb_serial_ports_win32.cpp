// The USB adapter behind each COM port, from the ports' device properties: the port's device
// (class Ports) names its COM number; its parent, the USB device, has the instance ID that holds
// vendor, product and serial number, and the location path of the hub port it sits in. An FTDI
// adapter's port hangs below the USB device directly; so does a CDC (usbser) one's.

#include <windows.h>
// setupapi.h and cfgmgr32.h need windows.h first.
#include <cfgmgr32.h>
#include <devguid.h>
#include <setupapi.h>

#include <string>
#include <vector>

#include "protocol/win32_text.h"
#include "serial/port_names.h"
#include "serial/usb_serial_ports.h"

namespace ethconf {
namespace {

// A device property as text; the first string of a list. Empty when the device has none.
std::string Property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
  wchar_t buffer[512] = {};
  DWORD type = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type,
                                         reinterpret_cast<BYTE*>(buffer), sizeof buffer - 2,
                                         nullptr)) {
    return {};
  }
  buffer[511] = L'\0';
  return win32::WideToUtf8(buffer);
}

// The port's name ("COM5") from its device key.
std::string PortName(HDEVINFO set, SP_DEVINFO_DATA& device) {
  HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE) {
    return {};
  }
  wchar_t name[64] = {};
  DWORD size = sizeof name - 2;
  DWORD type = 0;
  const LONG read =
      RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
  RegCloseKey(key);
  return read == ERROR_SUCCESS && type == REG_SZ ? win32::WideToUtf8(name) : std::string();
}

std::string InstanceId(DEVINST instance) {
  wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
  return CM_Get_Device_IDW(instance, id, MAX_DEVICE_ID_LEN, 0) == CR_SUCCESS ? win32::WideToUtf8(id)
                                                                             : std::string();
}

}  // namespace

std::vector<TUsbSerialPort> UsbSerialPorts(const std::filesystem::path&,
                                           const std::filesystem::path&) {
  std::vector<TUsbSerialPort> ports;
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) {
    return ports;
  }
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
    const std::string name = PortName(set, device);
    const std::optional<std::uint16_t> number = name.size() > 3 && name.compare(0, 3, "COM") == 0
                                                    ? ParsePortNumber(name.substr(3))
                                                    : std::nullopt;
    DEVINST parent = 0;
    if (!number || CM_Get_Parent(&parent, device.DevInst, 0) != CR_SUCCESS) {
      continue;
    }
    const TUsbInstanceId ids = ParseUsbInstanceId(InstanceId(parent));
    if (ids.vendorId.empty()) {
      continue;  // not on USB
    }
    SP_DEVINFO_DATA usb{};
    usb.cbSize = sizeof usb;
    HDEVINFO usbSet = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    std::string location;
    std::string product;
    if (usbSet != INVALID_HANDLE_VALUE) {
      const std::wstring id = win32::Utf8ToWide(InstanceId(parent));
      if (SetupDiOpenDeviceInfoW(usbSet, id.c_str(), nullptr, 0, &usb)) {
        location = Property(usbSet, usb, SPDRP_LOCATION_PATHS);
        product = Property(usbSet, usb, SPDRP_DEVICEDESC);
      }
      SetupDiDestroyDeviceInfoList(usbSet);
    }
    TUsbSerialPort port;
    port.device = "\\\\.\\" + name;
    port.portNumber = *number;
    port.vendorId = ids.vendorId;
    port.productId = ids.productId;
    port.serial = ids.serial;
    port.manufacturer = Property(set, device, SPDRP_MFG);
    port.product = product.empty() ? Property(set, device, SPDRP_DEVICEDESC) : product;
    port.location = location;
    ports.push_back(port);
  }
  SetupDiDestroyDeviceInfoList(set);
  return ports;
}

}  // namespace ethconf

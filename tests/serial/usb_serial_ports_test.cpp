// USB serial adapters found again by serial number or hub location, gathered from a fake sysfs
// tree laid out as Linux lays out /sys/class/tty and /sys/devices.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "serial/usb_serial_ports.h"

namespace ethconf {
namespace {

namespace fs = std::filesystem;

class FakeSysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = fs::path(::testing::TempDir()) / ("sysfs-" + std::to_string(::getpid()));
    fs::remove_all(m_root);
    fs::create_directories(m_root / "class/tty");
    fs::create_directories(m_root / "dev");
  }
  void TearDown() override { fs::remove_all(m_root); }

  // A USB device at the hub path, e.g. "usb1/1-1/1-1.4", with its attributes.
  fs::path UsbDevice(const std::string& hubPath, const std::string& serial,
                     const std::string& product = "FT232R USB UART") {
    const fs::path device = m_root / "devices/pci0000:00/0000:00:14.0" / hubPath;
    fs::create_directories(device);
    Write(device / "idVendor", "0403\n");
    Write(device / "idProduct", "6001\n");
    Write(device / "manufacturer", "FTDI\n");
    Write(device / "product", product + "\n");
    if (!serial.empty()) {
      Write(device / "serial", serial + "\n");
    }
    return device;
  }
  // A tty whose device link leads into the interface folder of the USB device.
  void Tty(const std::string& name, const fs::path& usbDevice, const std::string& interface) {
    const fs::path port = usbDevice / interface / name;
    fs::create_directories(port / "tty" / name);
    fs::create_directories(m_root / "class/tty" / name);
    fs::create_directory_symlink(port, m_root / "class/tty" / name / "device");
  }
  std::vector<TUsbSerialPort> Ports() const { return UsbSerialPorts(m_root / "class/tty", "/dev"); }
  static void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

  fs::path m_root;
};

TEST_F(FakeSysfs, AdaptersAreNamedBySerialAndHubPlace) {
  Tty("ttyUSB0", UsbDevice("usb1/1-1/1-1.4", "A10K3Q7Z"), "1-1.4:1.0");
  Tty("ttyUSB1", UsbDevice("usb1/1-1/1-1.2", ""), "1-1.2:1.0");
  // A dual adapter: one USB device, two interfaces, two ports.
  const fs::path dual = UsbDevice("usb1/1-2", "FT2DUAL", "Dual RS232");
  Tty("ttyUSB2", dual, "1-2:1.0");
  Tty("ttyUSB3", dual, "1-2:1.1");
  // A built-in port with no USB device behind it.
  fs::create_directories(m_root / "devices/platform/serial8250/tty/ttyS0");
  fs::create_directories(m_root / "class/tty/ttyS0");
  fs::create_directory_symlink(m_root / "devices/platform/serial8250",
                               m_root / "class/tty/ttyS0/device");
  fs::create_directories(m_root / "class/tty/tty1");  // a virtual terminal: no device at all

  const std::vector<TUsbSerialPort> ports = Ports();
  ASSERT_EQ(ports.size(), 4U);
  EXPECT_EQ(ports[0].device, "/dev/ttyUSB0");
  EXPECT_EQ(ports[0].serial, "A10K3Q7Z");
  EXPECT_EQ(ports[0].location, "1-1.4");
  EXPECT_EQ(ports[0].vendorId, "0403");
  EXPECT_EQ(ports[0].productId, "6001");
  EXPECT_EQ(ports[0].manufacturer, "FTDI");
  EXPECT_EQ(ports[1].serial, "");
  EXPECT_EQ(ports[1].location, "1-1.2");
  EXPECT_EQ(ports[2].location, "1-2:1.0");
  EXPECT_EQ(ports[3].location, "1-2:1.1");

  struct TCase {
    const char* name;
    const char* device;
  } cases[] = {
      {"usb-serial:A10K3Q7Z", "/dev/ttyUSB0"},
      {"usb-path:1-1.2", "/dev/ttyUSB1"},
      {"usb-path:1-2:1.1", "/dev/ttyUSB3"},
      {"usb-serial:FT2DUAL", ""},  // two ports share it: neither is taken
      {"usb-serial:NOSUCH", ""},
      {"usb-path:1-1", ""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(DeviceForUsbName(c.name, ports), c.device) << c.name;
  }
}

TEST_F(FakeSysfs, AnAdapterPluggedInAgainUnderAnotherNameIsFoundByItsSerial) {
  const fs::path adapter = UsbDevice("usb1/1-1/1-1.4", "A10K3Q7Z");
  Tty("ttyUSB0", adapter, "1-1.4:1.0");
  EXPECT_EQ(DeviceForUsbName("usb-serial:A10K3Q7Z", Ports()), "/dev/ttyUSB0");
  fs::remove_all(m_root / "class/tty/ttyUSB0");
  fs::remove_all(adapter / "1-1.4:1.0");
  EXPECT_EQ(DeviceForUsbName("usb-serial:A10K3Q7Z", Ports()), "");
  Tty("ttyUSB5", adapter, "1-1.4:1.0");
  EXPECT_EQ(DeviceForUsbName("usb-serial:A10K3Q7Z", Ports()), "/dev/ttyUSB5");
}

}  // namespace
}  // namespace ethconf

// The names of USB adapters that survive re-plugging, and what a Windows instance ID tells of
// the adapter.

#include <gtest/gtest.h>

#include "serial/usb_serial_ports.h"

namespace ethconf {
namespace {

TEST(UsbInstanceIds, VendorProductAndARealSerialAreRead) {
  struct TCase {
    const char* id;
    const char* vendor;
    const char* product;
    const char* serial;
  } cases[] = {
      {"USB\\VID_0403&PID_6001\\A10K3Q7Z", "0403", "6001", "A10K3Q7Z"},
      {"usb\\vid_1a86&pid_7523\\5&2F1B2C3&0&3", "1a86", "7523", ""},  // made up by Windows
      {"USB\\VID_0403&PID_6010&MI_01\\6&1A2B3C4&0&0001", "0403", "6010", ""},
      {"FTDIBUS\\VID_0403+PID_6001+A10K3Q7ZA\\0000", "", "", ""},
      {"USB", "", "", ""},
  };
  for (const TCase& c : cases) {
    const TUsbInstanceId ids = ParseUsbInstanceId(c.id);
    EXPECT_EQ(ids.vendorId, c.vendor) << c.id;
    EXPECT_EQ(ids.productId, c.product) << c.id;
    EXPECT_EQ(ids.serial, c.serial) << c.id;
  }
}

TEST(UsbPortNames, OnlyNamesWithAValueCount) {
  EXPECT_TRUE(IsUsbPortName("usb-serial:X"));
  EXPECT_TRUE(IsUsbPortName("usb-path:1-1.4"));
  EXPECT_FALSE(IsUsbPortName("usb-serial:"));
  EXPECT_FALSE(IsUsbPortName("usb-path:"));
  EXPECT_FALSE(IsUsbPortName("COM5"));
}

}  // namespace
}  // namespace ethconf

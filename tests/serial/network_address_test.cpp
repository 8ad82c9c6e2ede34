// Network port URLs: what names a port on a serial device server and what does not.

#include "serial/network_address.h"

#include <gtest/gtest.h>

namespace ethconf {
namespace {

using TKind = TNetworkAddress::TKind;

TEST(NetworkAddress, ReadsBothKindsWithNamesAndAddresses) {
  struct TCase {
    const char* url;
    TKind kind;
    const char* host;
    std::uint16_t port;
  };
  const TCase cases[] = {
      {"rfc2217://10.0.0.5:4001", TKind::Rfc2217, "10.0.0.5", 4001},
      {"RFC2217://line-3.plant.example:65535", TKind::Rfc2217, "line-3.plant.example", 65535},
      {"tcp://localhost:1", TKind::RawTcp, "localhost", 1},
      {"Tcp://[::1]:2000", TKind::RawTcp, "::1", 2000},
      {"rfc2217://[fe80::1:2]:7", TKind::Rfc2217, "fe80::1:2", 7},
  };
  for (const TCase& c : cases) {
    EXPECT_TRUE(IsNetworkPortName(c.url)) << c.url;
    const auto address = ParseNetworkAddress(c.url);
    ASSERT_TRUE(address.has_value()) << c.url;
    EXPECT_EQ(address->Kind, c.kind) << c.url;
    EXPECT_EQ(address->Host, c.host) << c.url;
    EXPECT_EQ(address->Port, c.port) << c.url;
  }
}

TEST(NetworkAddress, RefusesMalformedNames) {
  for (const char* url :
       {"rfc2217://host", "rfc2217://host:", "rfc2217://:4001", "rfc2217://host:0",
        "rfc2217://host:65536", "rfc2217://host:04001", "rfc2217://host:4001/", "tcp://ho st:1",
        "tcp://host:1x", "udp://host:1", "telnet://host:23", "tcp://[::1:2000", "tcp://[host]:1",
        "tcp://::1:2000", "tcp://user@host:1"}) {
    EXPECT_FALSE(ParseNetworkAddress(url).has_value()) << url;
  }
  // A scheme marks a network name even when the rest is wrong; paths and port names do not.
  EXPECT_TRUE(IsNetworkPortName("udp://host:1"));
  for (const char* name : {"/dev/ttyUSB0", "COM 5", "./x://y", "://host:1", ""}) {
    EXPECT_FALSE(IsNetworkPortName(name)) << name;
  }
}

}  // namespace
}  // namespace ethconf

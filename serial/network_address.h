#pragma once
// Ports on serial device servers, named by a URL: rfc2217://host:port (Telnet with the COM port
// option) or tcp://host:port (a raw byte stream to a server set to the line's settings).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ethconf {

struct TNetworkAddress {
  enum class TKind { Rfc2217, RawTcp };
  TKind Kind = TKind::Rfc2217;
  std::string Host;  // a name, an IPv4 address, or an IPv6 address without its brackets
  std::uint16_t Port = 0;
};

// Whether the name is meant as a network port: it starts with a scheme and "://". Such a name
// never reaches the local device map, even when it is malformed.
bool IsNetworkPortName(std::string_view name);

// The address named by "rfc2217://host:port" or "tcp://host:port" (scheme in any letter case,
// an IPv6 host in brackets, port 1 to 65535, nothing after the port). Empty for anything else.
std::optional<TNetworkAddress> ParseNetworkAddress(std::string_view url);

}  // namespace ethconf

// Network port URLs.

#include "serial/network_address.h"

#include <algorithm>
#include <cctype>

#include "serial/port_names.h"

namespace ethconf {
namespace {

// Compares without letter case; strings of different length never match, so "TCP" equals "tcp" but
// "tcpx" does not.
bool SameLetters(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// A host name or IPv4 address: letters, digits, '-', '.' and '_' only.
bool IsPlainHost(std::string_view host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
  });
}

bool IsIpv6Literal(std::string_view host) {
  return host.find(':') != std::string_view::npos &&
         std::all_of(host.begin(), host.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
         });
}

}  // namespace

bool IsNetworkPortName(std::string_view name) {
  const std::size_t separator = name.find("://");
  return separator != std::string_view::npos && separator > 0 &&
         std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(separator),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

std::optional<TNetworkAddress> ParseNetworkAddress(std::string_view url) {
  const std::size_t separator = url.find("://");
  if (separator == std::string_view::npos) {
    return std::nullopt;
  }
  TNetworkAddress address;
  const std::string_view scheme = url.substr(0, separator);
  if (SameLetters(scheme, "rfc2217")) {
    address.Kind = TNetworkAddress::TKind::Rfc2217;
  } else if (SameLetters(scheme, "tcp")) {
    address.Kind = TNetworkAddress::TKind::RawTcp;
  } else {
    return std::nullopt;
  }
  // Skips the three characters of "://".
  std::string_view rest = url.substr(separator + 3);
  std::string_view host;
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) {
      return std::nullopt;
    }
    // "[::1]:23" gives host "::1" and leaves ":23" in rest.
    host = rest.substr(1, close - 1);
    rest.remove_prefix(close + 1);
    if (!IsIpv6Literal(host) || !rest.starts_with(':')) {
      return std::nullopt;
    }
  } else {
    // The first colon ends an unbracketed host, so a bare IPv6 address such as "::1:23" leaves an
    // empty host, which IsPlainHost rejects.
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) {
      return std::nullopt;
    }
    host = rest.substr(0, colon);
    // The colon stays in rest, so both branches leave it first and the port text begins at index
    // 1.
    rest.remove_prefix(colon);
    if (!IsPlainHost(host)) {
      return std::nullopt;
    }
  }
  const std::optional<std::uint16_t> port = ParsePortNumber(rest.substr(1));
  if (!port) {
    return std::nullopt;
  }
  address.Host = std::string(host);
  address.Port = *port;
  return address;
}

}  // namespace ethconf

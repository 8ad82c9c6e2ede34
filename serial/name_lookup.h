#pragma once
// The host name of a network port, looked up through the system's name service.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct addrinfo;

namespace ethconf {

// The addresses a host name stands for, as the system lists them (freed with the last copy), or
// the system's reason why there are none.
struct TFoundAddresses {
  std::shared_ptr<addrinfo> List;
  std::string Cause;  // when List is empty
};

// Asks the name service for the addresses of a TCP port; may block for as long as the service
// takes to answer.
using TNameLookup = std::function<TFoundAddresses(const std::string& host, std::uint16_t port)>;

// The platform's own look-up (getaddrinfo).
TFoundAddresses SystemNameLookup(const std::string& host, std::uint16_t port);

}  // namespace ethconf

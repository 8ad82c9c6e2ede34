#pragma once
// The host name of a network port, looked up through the system's name service.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct addrinfo;

namespace ethconf {

class TOpenInterrupt;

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

// Runs the look-up on a thread of its own and waits until it answers, the deadline passes or
// InterruptNameLookups is called. The system offers no way to call a look-up off: one given up
// on ends by itself later, and its answer is dropped; so the look-up is copied to that thread and
// must hold whatever it uses. Throws TLinkError when the wait ends without an answer:
// UnknownHost, "the name service did not answer for HOST within N s" (N from limit, the span
// the deadline closes), or Interrupted, "the look-up of HOST was interrupted" (by
// InterruptNameLookups, or by interrupt, which calls off this wait alone).
TFoundAddresses LookUpWithin(const TNameLookup& lookup, const std::string& host, std::uint16_t port,
                             std::chrono::steady_clock::time_point deadline,
                             std::chrono::milliseconds limit, TOpenInterrupt* interrupt = nullptr);

// Ends the wait of every look-up in progress; any thread. A program asked to end (Ctrl+C) calls
// it so as not to wait for the name service. Look-ups started later wait as usual.
void InterruptNameLookups();

}  // namespace ethconf

// A host name looked up on a thread of its own, so that a silent name service costs no more
// than the connect limit and a program asked to end need not wait for it.

#include "serial/name_lookup.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "protocol/link_error.h"
#include "serial/open_interrupt.h"

namespace ethconf {
namespace {

// What the waits and the look-up threads share. A look-up given up on may end after main has
// returned, so this lives as long as the process and is never destroyed.
struct TLookups {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t interrupts = 0;  // raised by every InterruptNameLookups
};

TLookups& Lookups() {
  static TLookups* const lookups = new TLookups;
  return *lookups;
}

}  // namespace

TFoundAddresses LookUpWithin(const TNameLookup& lookup, const std::string& host, std::uint16_t port,
                             std::chrono::steady_clock::time_point deadline,
                             std::chrono::milliseconds limit, TOpenInterrupt* interrupt) {
  TLookups& lookups = Lookups();
  // The answer's slot is shared with the thread, which may outlive this wait.
  const auto answer = std::make_shared<std::optional<TFoundAddresses>>();
  std::uint64_t interrupts = 0;
  {
    std::lock_guard lock(lookups.mutex);
    interrupts = lookups.interrupts;
  }
  std::thread([lookup, host, port, answer, &lookups] {
    TFoundAddresses found;
    try {
      found = lookup(host, port);
    } catch (const std::exception& error) {
      found.Cause = error.what();
    }
    {
      std::lock_guard lock(lookups.mutex);
      *answer = std::move(found);
    }
    lookups.changed.notify_all();
  }).detach();

  // Declared before the lock, so it goes after the lock is released: its end waits for an
  // interrupt in progress, which takes the lock to wake this wait.
  const TOpenInterrupt::TWakeUp wake(interrupt, [&lookups] {
    { std::lock_guard lock(lookups.mutex); }
    lookups.changed.notify_all();
  });
  std::unique_lock lock(lookups.mutex);
  lookups.changed.wait_until(lock, deadline, [&] {
    return answer->has_value() || lookups.interrupts != interrupts || OpenInterrupted(interrupt);
  });
  if (answer->has_value() && !OpenInterrupted(interrupt)) {
    return std::move(**answer);
  }
  if (lookups.interrupts != interrupts || OpenInterrupted(interrupt)) {
    throw TLinkError(TLinkErrorKind::Interrupted, "the look-up of " + host + " was interrupted");
  }
  throw TLinkError(
      TLinkErrorKind::UnknownHost,
      "the name service did not answer for " + host + " within " +
          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s");
}

void InterruptNameLookups() {
  TLookups& lookups = Lookups();
  {
    std::lock_guard lock(lookups.mutex);
    ++lookups.interrupts;
  }
  lookups.changed.notify_all();
}

}  // namespace ethconf

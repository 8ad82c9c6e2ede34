#pragma once
// The platform side of a network port: one connected TCP socket.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "protocol/byte_string.h"
#include "serial/name_lookup.h"
#include "serial/serial_device.h"

namespace ethconf {

class TOpenInterrupt;

// A connected TCP stream socket that never blocks in a transfer, with the wake-ups the link's
// threads need. Waits and transfers may run on several threads at once; Interrupt ends every
// wait for good.
class INetSocket {
 public:
  using TWait = ISerialDevice::TWait;
  enum class TStatus { Done, WouldBlock, Closed, Failed };
  struct TTransfer {
    std::size_t Count = 0;
    TStatus Status = TStatus::Done;
    std::string Cause;  // the system's text when Failed
  };

  virtual ~INetSocket() = default;
  // Blocks until input or the end of the stream is waiting (Ready), the connection has failed
  // (HungUp), the limit has passed (TimedOut; no limit waits for ever) or Interrupt was called.
  virtual TWait WaitReadable(std::optional<std::chrono::milliseconds> limit) = 0;
  // Blocks until output can be accepted, the limit has passed, the connection has failed, or
  // Interrupt or WakeWriter was called (both Interrupted). With socket false it waits only for
  // the limit and the two wake-ups.
  virtual TWait WaitWritable(std::chrono::milliseconds limit, bool socket = true) = 0;
  // Takes what has arrived; Closed once the server has ended the stream.
  virtual TTransfer Receive(std::span<std::uint8_t> into) = 0;
  // Sends what the system accepts now.
  virtual TTransfer Send(ByteView data) = 0;
  virtual void Interrupt() = 0;
  virtual void WakeWriter() = 0;
};

// The system's send buffer of a connected socket (the system may count its own overhead in it).
inline constexpr std::size_t kSendBuffer = 64 * 1024;

// Connects to the host's port within the limit. Throws TLinkError with the kind and the cause:
// an unknown host, a refusal in the system's words, the limit passing without an answer, or the
// connect called off through interrupt (which ends the wait within kConnectRound); a failure of
// the system's own may come as std::runtime_error.
std::unique_ptr<INetSocket> ConnectSocket(const std::string& host, std::uint16_t port,
                                          std::chrono::milliseconds limit,
                                          const TNameLookup& lookup = SystemNameLookup,
                                          TOpenInterrupt* interrupt = nullptr);

// How long a connect waits at a time before it looks whether it was called off.
inline constexpr std::chrono::milliseconds kConnectRound{50};

}  // namespace ethconf

#pragma once
// A hostile serial device server on the loopback address: it accepts one connection, may go
// through the RFC 2217 negotiation as a good server does, and then sends one block over and
// over without a pause, for as long as the client takes it and at most for its time.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "protocol/byte_string.h"
#include "tools/sim/ser2net_server.h"

namespace ethconf::e2e {

struct TFloodPlan {
  // Answer the Telnet option requests and the COM port commands before the flood, as a good
  // RFC 2217 server does; the flood starts once the purge has been answered.
  bool negotiate = false;
  // Whether the server still reads what the client sends during the flood.
  bool readsDuringFlood = true;
  ByteString block;
  // The flood stops and the connection closes after this long, so that a client that never
  // gives up still ends.
  std::chrono::milliseconds duration{20000};
};

class TFloodingServer {
 public:
  explicit TFloodingServer(TFloodPlan plan);
  // Stops the flood and closes the connection.
  ~TFloodingServer();
  TFloodingServer(const TFloodingServer&) = delete;
  TFloodingServer& operator=(const TFloodingServer&) = delete;

  std::string Url(const char* scheme) const;
  // Bytes of the flood the client took.
  std::uint64_t Sent() const { return m_sent.load(); }

 private:
  void Serve();
  bool Negotiate(int client);
  void Flood(int client);

  TFloodPlan m_plan;
  sim::TLoopbackListener m_listener;
  std::atomic<bool> m_stop{false};
  std::atomic<std::uint64_t> m_sent{0};
  std::thread m_thread;
};

// Blocks of a hostile stream.
ByteString Repeated(ByteView unit, std::size_t times);

}  // namespace ethconf::e2e

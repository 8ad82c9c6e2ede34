/*
 * Accepts one connection on a loopback listener in a background thread. It then sends the plan's
 * block to that client again and again until the plan's duration runs out, the client goes away,
 * or the server is destroyed. When the plan asks for negotiation, the server first plays the
 * server side of Telnet option negotiation and COM port subnegotiation, and floods only after it
 * has answered the purge command. Every wait polls in kPollMs steps, so the stop flag the
 * destructor sets is noticed within about that time. m_sent adds up the bytes flooded so far.
 */
#include "flooding_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "serial/telnet_codes.h"

namespace ethconf::e2e {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// How often the server looks whether it has been told to stop.
constexpr int kPollMs = 20;

}  // namespace

// Concatenates times copies of unit; zero times gives an empty block.
ByteString Repeated(ByteView unit, std::size_t times) {
  ByteString block;
  for (std::size_t i = 0; i < times; ++i) {
    block.insert(block.end(), unit.begin(), unit.end());
  }
  return block;
}

// The thread starts in the member initializer, so everything Serve uses must already be
// initialised by then.
TFloodingServer::TFloodingServer(TFloodPlan plan)
    : m_plan(std::move(plan)), m_thread([this] { Serve(); }) {}

TFloodingServer::~TFloodingServer() {
  // Setting m_stop before the join lets Serve, Negotiate and Flood leave their loops at their next
  // poll timeout.
  m_stop = true;
  m_thread.join();
}

std::string TFloodingServer::Url(const char* scheme) const {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(m_listener.Port());
}

void TFloodingServer::Serve() {
  pollfd listening{m_listener.Fd(), POLLIN, 0};
  while (!m_stop.load()) {
    // A timeout or poll error loops back to check m_stop again.
    if (::poll(&listening, 1, kPollMs) <= 0) {
      continue;
    }
    // The accepted socket is non-blocking, so a send in Flood returns EAGAIN instead of waiting
    // when the client's buffer is full.
    const int client = ::accept4(m_listener.Fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) {
      continue;
    }
    if (!m_plan.negotiate || Negotiate(client)) {
      Flood(client);
    }
    ::close(client);
    // Only one client is served; Serve returns after closing it.
    return;
  }
}

// Agrees to every option the client asks for and answers each COM port command with the value
// it carried; true once the purge has been answered.
bool TFloodingServer::Negotiate(int client) {
  using namespace telnet;
  ByteString input;
  // Negotiation has a time limit of the same length as the flood's, counted separately.
  const TClock::time_point end = TClock::now() + m_plan.duration;
  while (!m_stop.load() && TClock::now() < end) {
    pollfd readable{client, POLLIN, 0};
    if (::poll(&readable, 1, kPollMs) <= 0) {
      continue;
    }
    std::uint8_t buffer[512];
    const ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
    if (count <= 0) {
      return false;
    }
    // Bytes are kept across receives, so a command split between two reads is handled once the
    // rest of it arrives.
    input.insert(input.end(), buffer, buffer + count);
    ByteString replies;
    bool purged = false;
    std::size_t i = 0;
    while (i < input.size()) {
      if (input[i] != kIac) {
        ++i;
        continue;
      }
      // The client sends only three-byte commands and subnegotiations here.
      if (i + 2 >= input.size()) {
        break;
      }
      const std::uint8_t verb = input[i + 1];
      if (verb == kWill || verb == kDo) {
        // WILL is answered with DO, and DO with WILL, for the same option, so every option is
        // agreed to. WONT and DONT are passed over without a reply.
        replies.insert(replies.end(), {kIac, verb == kWill ? kDo : kWill, input[i + 2]});
        i += 3;
      } else if (verb == kWont || verb == kDont) {
        i += 3;
      } else if (verb == kSb) {
        const std::uint8_t closing[] = {kIac, kSe};
        const auto se = std::search(input.begin() + static_cast<std::ptrdiff_t>(i), input.end(),
                                    std::begin(closing), std::end(closing));
        if (se == input.end()) {
          break;
        }
        // body runs from the option byte up to IAC SE. For a COM port subnegotiation the reply
        // carries the command plus kAnswerOffset and repeats the value bytes.
        const ByteString body(input.begin() + static_cast<std::ptrdiff_t>(i) + 2, se);
        if (body.size() >= 2 && body[0] == kComPort) {
          replies.insert(replies.end(),
                         {kIac, kSb, kComPort, static_cast<std::uint8_t>(body[1] + kAnswerOffset)});
          replies.insert(replies.end(), body.begin() + 2, body.end());
          replies.insert(replies.end(), {kIac, kSe});
          purged = purged || body[1] == kPurgeData;
        }
        i = static_cast<std::size_t>(se - input.begin()) + 2;
      } else {
        // Any other verb is skipped as a two-byte command.
        i += 2;
      }
    }
    // Handled bytes are dropped, and an incomplete command stays at the front for the next round.
    input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(i));
    // All of a round's replies go out in one send. A short or failed send ends the negotiation.
    if (::send(client, replies.data(), replies.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(replies.size())) {
      return false;
    }
    // Flooding starts only once the purge has been answered.
    if (purged) {
      return true;
    }
  }
  return false;
}

void TFloodingServer::Flood(int client) {
  const TClock::time_point end = TClock::now() + m_plan.duration;
  std::size_t offset = 0;
  while (!m_stop.load() && TClock::now() < end) {
    // POLLIN is watched only when the plan reads during the flood; incoming data is read and
    // discarded.
    pollfd fds{client, static_cast<short>(POLLOUT | (m_plan.readsDuringFlood ? POLLIN : 0)), 0};
    if (::poll(&fds, 1, kPollMs) <= 0) {
      continue;
    }
    if ((fds.revents & POLLIN) != 0) {
      std::uint8_t buffer[4096];
      // recv returning 0 means the client has closed, which ends the flood.
      if (::recv(client, buffer, sizeof buffer, 0) == 0) {
        return;
      }
    }
    if ((fds.revents & (POLLERR | POLLHUP)) != 0) {
      return;
    }
    if ((fds.revents & POLLOUT) == 0) {
      continue;
    }
    const ssize_t sent =
        ::send(client, m_plan.block.data() + offset, m_plan.block.size() - offset, MSG_NOSIGNAL);
    if (sent < 0) {
      // A full send buffer is retried at the next poll.
      if (errno == EAGAIN) {
        continue;
      }
      return;
    }
    m_sent += static_cast<std::uint64_t>(sent);
    // offset wraps around the block, so a partial send resumes mid-block and the stream stays an
    // unbroken repetition. A 10-byte block sent as 7 and then 3 bytes moves offset to 7 and back
    // to 0.
    offset = (offset + static_cast<std::size_t>(sent)) % m_plan.block.size();
  }
}

}  // namespace ethconf::e2e

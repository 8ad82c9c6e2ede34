// A network port's socket on POSIX systems: a non-blocking TCP socket waited on with poll().

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "protocol/link_error.h"
#include "serial/network_socket.h"
#include "serial/open_interrupt.h"
#include "serial/posix_fd.h"

namespace ethconf {
namespace {

using std::chrono::milliseconds;
using TClock = std::chrono::steady_clock;

using posix::Drain;
using posix::Signal;
using posix::TFd;

std::string SecondsText(milliseconds limit) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s";
}

int PollFor(milliseconds limit) {
  return static_cast<int>(std::max<milliseconds::rep>(limit.count(), 0));
}

class TPosixSocket final : public INetSocket {
 public:
  TPosixSocket(TFd socket, TFd stop, TFd writer)
      : m_socket(std::move(socket)), m_stop(std::move(stop)), m_writer(std::move(writer)) {}

  TWait WaitReadable(std::optional<milliseconds> limit) override {
    pollfd fds[2] = {{m_socket.Get(), POLLIN, 0}, {m_stop.Get(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, limit ? PollFor(*limit) : -1);
    if (ready < 0) {
      return errno == EINTR ? TWait::TimedOut : TWait::Interrupted;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      return TWait::Interrupted;
    }
    if (ready == 0) {
      return TWait::TimedOut;
    }
    // The end of the stream reads as input; the reader learns of it from Receive.
    if ((fds[0].revents & POLLIN) != 0) {
      return TWait::Ready;
    }
    return TWait::HungUp;
  }

  TWait WaitWritable(milliseconds limit, bool socket) override {
    pollfd fds[3] = {
        {m_stop.Get(), POLLIN, 0}, {m_writer.Get(), POLLIN, 0}, {m_socket.Get(), POLLOUT, 0}};
    const int ready = ::poll(fds, socket ? 3 : 2, PollFor(limit));
    if (ready < 0) {
      return errno == EINTR ? TWait::TimedOut : TWait::Interrupted;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      return TWait::Interrupted;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      Drain(m_writer.Get());
      return TWait::Interrupted;
    }
    if (ready == 0) {
      return TWait::TimedOut;
    }
    return (fds[2].revents & POLLOUT) != 0 ? TWait::Ready : TWait::HungUp;
  }

  TTransfer Receive(std::span<std::uint8_t> into) override {
    for (;;) {
      const ssize_t count = ::recv(m_socket.Get(), into.data(), into.size(), 0);
      const int error = errno;
      if (count < 0 && error == EINTR) {
        continue;
      }
      // A server that waits for our acknowledgement before it sends the rest of a reply
      // (Nagle's rule) would otherwise wait for the delayed one, up to 40 ms a piece. The
      // system drops the quick mode again by itself, so it is renewed at every receive.
      const int one = 1;
      ::setsockopt(m_socket.Get(), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
      if (count > 0) {
        return {static_cast<std::size_t>(count), TStatus::Done, {}};
      }
      if (count == 0) {
        return {0, into.empty() ? TStatus::Done : TStatus::Closed, {}};
      }
      return Failure(error);
    }
  }

  TTransfer Send(ByteView data) override {
    for (;;) {
      // A server that has gone must not end the program with SIGPIPE.
      const ssize_t count = ::send(m_socket.Get(), data.data(), data.size(), MSG_NOSIGNAL);
      if (count >= 0) {
        return {static_cast<std::size_t>(count), TStatus::Done, {}};
      }
      if (errno == EINTR) {
        continue;
      }
      return Failure(errno);
    }
  }

  void Interrupt() override { Signal(m_stop.Get()); }
  void WakeWriter() override { Signal(m_writer.Get()); }

 private:
  // The outcome of a transfer the system refused.
  static TTransfer Failure(int error) {
    if (error == EAGAIN || error == EWOULDBLOCK) {
      return {0, TStatus::WouldBlock, {}};
    }
    return {0, TStatus::Failed, std::strerror(error)};
  }

  TFd m_socket;
  TFd m_stop;
  TFd m_writer;
};

// Why a connect failed: its kind and the system's words.
struct TConnectFailure {
  TLinkErrorKind kind = TLinkErrorKind::Other;
  std::string cause;
};

TConnectFailure ConnectFailure(int error) {
  const TLinkErrorKind kind = error == ECONNREFUSED ? TLinkErrorKind::Refused
                              : error == ETIMEDOUT  ? TLinkErrorKind::NoAnswer
                                                    : TLinkErrorKind::Other;
  return {kind, std::strerror(error)};
}

// One address: a connected socket, or the reason it failed.
TFd ConnectTo(const addrinfo& address, TClock::time_point deadline, milliseconds limit,
              const TOpenInterrupt* interrupt, TConnectFailure& failure) {
  TFd fd(::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                  address.ai_protocol));
  if (fd.Get() < 0) {
    failure = ConnectFailure(errno);
    return TFd();
  }
  if (::connect(fd.Get(), address.ai_addr, address.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      failure = ConnectFailure(errno);
      return TFd();
    }
    // Waited on in rounds, so that an open called off need not wait for the server.
    pollfd pending{fd.Get(), POLLOUT, 0};
    int ready = 0;
    bool last = false;
    do {
      if (OpenInterrupted(interrupt)) {
        failure = {TLinkErrorKind::Interrupted, "the connect was interrupted"};
        return TFd();
      }
      const auto left =
          std::chrono::duration_cast<milliseconds>(deadline - TClock::now()) + milliseconds(1);
      last = left <= kConnectRound;
      ready = ::poll(&pending, 1, PollFor(std::min(left, kConnectRound)));
    } while ((ready < 0 && errno == EINTR) || (ready == 0 && !last));
    if (ready == 0) {
      failure.kind = TLinkErrorKind::NoAnswer;
      failure.cause = "no answer within " + SecondsText(limit);
      return TFd();
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (ready < 0 || ::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
      error = errno;
    }
    if (error != 0) {
      failure = ConnectFailure(error);
      return TFd();
    }
  }
  // Frames are small and each waits for its reply: send them at once.
  const int one = 1;
  ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A frame is a few hundred bytes; a server that leaves megabytes unread has stopped reading,
  // and a fixed send buffer lets the device learn that soon.
  const int sendBuffer = static_cast<int>(kSendBuffer);
  ::setsockopt(fd.Get(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  return fd;
}

}  // namespace

TFoundAddresses SystemNameLookup(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const int lookup = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (lookup != 0) {
    return {nullptr, ::gai_strerror(lookup)};
  }
  return {std::shared_ptr<addrinfo>(found, ::freeaddrinfo), {}};
}

std::unique_ptr<INetSocket> ConnectSocket(const std::string& host, std::uint16_t port,
                                          milliseconds limit, const TNameLookup& lookup,
                                          TOpenInterrupt* interrupt) {
  const TClock::time_point deadline = TClock::now() + limit;
  // The look-up counts against the limit: a name service that does not answer ends the wait.
  const TFoundAddresses found = LookUpWithin(lookup, host, port, deadline, limit, interrupt);
  if (!found.List) {
    const std::string reason = "unknown host " + host + " (" + found.Cause + ")";
    throw TLinkError(TLinkErrorKind::UnknownHost, reason);
  }
  TConnectFailure failure{TLinkErrorKind::Other, "no address"};
  TFd fd;
  for (const addrinfo* address = found.List.get(); address != nullptr && fd.Get() < 0;
       address = address->ai_next) {
    if (TClock::now() >= deadline || OpenInterrupted(interrupt)) {
      break;
    }
    fd = ConnectTo(*address, deadline, limit, interrupt, failure);
  }
  if (fd.Get() < 0) {
    throw TLinkError(failure.kind, failure.cause);
  }
  TFd stop = posix::NewEvent();
  TFd writer = posix::NewEvent();
  if (stop.Get() < 0 || writer.Get() < 0) {
    throw std::runtime_error(std::strerror(errno));
  }
  return std::make_unique<TPosixSocket>(std::move(fd), std::move(stop), std::move(writer));
}

}  // namespace ethconf

// A network port's socket on Windows: a non-blocking winsock socket whose input is signalled
// through an event (WSAEventSelect), waited on together with the stop and writer events.

// winsock2.h must come before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <utility>

#include "protocol/link_error.h"
#include "serial/network_socket.h"
#include "serial/open_interrupt.h"

namespace ethconf {
namespace {

using std::chrono::milliseconds;
using TClock = std::chrono::steady_clock;

// The system's text for a winsock or Win32 error code.
std::string SystemText(int code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message =
      length > 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(code);
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

// Winsock is started once for the process and left running until it ends.
void StartWinsock() {
  static const int started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) {
    throw std::runtime_error("winsock cannot start: " + SystemText(started));
  }
}

DWORD WaitFor(milliseconds limit) {
  return static_cast<DWORD>(std::clamp<milliseconds::rep>(limit.count(), 0, INFINITE - 1));
}

// A socket closed when it goes.
class TSocketHandle {
 public:
  explicit TSocketHandle(SOCKET socket = INVALID_SOCKET) : m_socket(socket) {}
  ~TSocketHandle() {
    if (m_socket != INVALID_SOCKET) {
      closesocket(m_socket);
    }
  }
  TSocketHandle(TSocketHandle&& other) noexcept
      : m_socket(std::exchange(other.m_socket, INVALID_SOCKET)) {}
  TSocketHandle& operator=(TSocketHandle&& other) noexcept {
    std::swap(m_socket, other.m_socket);
    return *this;
  }
  SOCKET Get() const { return m_socket; }

 private:
  SOCKET m_socket;
};

// An event handle closed when it goes.
class TEvent {
 public:
  explicit TEvent(bool manualReset) : m_handle(CreateEventW(nullptr, manualReset, FALSE, nullptr)) {
    if (m_handle == nullptr) {
      throw std::runtime_error(SystemText(static_cast<int>(GetLastError())));
    }
  }
  ~TEvent() { CloseHandle(m_handle); }
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;
  HANDLE Get() const { return m_handle; }

 private:
  HANDLE m_handle;
};

// How often a writer whose data the system would not take looks again; winsock signals room
// to send only after a refusal, on the one event that the reader already waits on.
constexpr milliseconds kSendRetry{10};

class TWinSocket final : public INetSocket {
 public:
  explicit TWinSocket(TSocketHandle socket)
      : m_socket(std::move(socket)), m_input(true), m_stop(true), m_writer(false) {
    if (WSAEventSelect(m_socket.Get(), m_input.Get(), FD_READ | FD_CLOSE) != 0) {
      throw std::runtime_error(SystemText(WSAGetLastError()));
    }
  }
  ~TWinSocket() override { WSAEventSelect(m_socket.Get(), nullptr, 0); }

  TWait WaitReadable(std::optional<milliseconds> limit) override {
    // The end of the stream is told once; after that the socket stays readable for good.
    if (m_closed.load()) {
      return WaitForSingleObject(m_stop.Get(), 0) == WAIT_OBJECT_0 ? TWait::Interrupted
                                                                   : TWait::Ready;
    }
    const HANDLE events[2] = {m_stop.Get(), m_input.Get()};
    const DWORD woken =
        WaitForMultipleObjects(2, events, FALSE, limit ? WaitFor(*limit) : INFINITE);
    if (woken == WAIT_TIMEOUT) {
      return TWait::TimedOut;
    }
    if (woken != WAIT_OBJECT_0 + 1) {
      return TWait::Interrupted;
    }
    WSANETWORKEVENTS network{};
    if (WSAEnumNetworkEvents(m_socket.Get(), m_input.Get(), &network) != 0) {
      return TWait::HungUp;
    }
    if ((network.lNetworkEvents & FD_CLOSE) != 0) {
      m_closed = true;
    }
    // A reset or the end of the stream reads as input; the reader learns which from Receive.
    return TWait::Ready;
  }

  TWait WaitWritable(milliseconds limit, bool socket) override {
    const HANDLE events[2] = {m_stop.Get(), m_writer.Get()};
    const DWORD woken = WaitForMultipleObjects(
        2, events, FALSE, WaitFor(socket ? std::min(limit, kSendRetry) : limit));
    if (woken == WAIT_TIMEOUT) {
      return socket ? TWait::Ready : TWait::TimedOut;
    }
    return TWait::Interrupted;
  }

  TTransfer Receive(std::span<std::uint8_t> into) override {
    const int count = recv(m_socket.Get(), reinterpret_cast<char*>(into.data()),
                           static_cast<int>(std::min<std::size_t>(into.size(), INT32_MAX)), 0);
    if (count > 0) {
      return {static_cast<std::size_t>(count), TStatus::Done, {}};
    }
    if (count == 0) {
      return {0, into.empty() ? TStatus::Done : TStatus::Closed, {}};
    }
    return Failure(WSAGetLastError());
  }

  TTransfer Send(ByteView data) override {
    const int count = send(m_socket.Get(), reinterpret_cast<const char*>(data.data()),
                           static_cast<int>(std::min<std::size_t>(data.size(), INT32_MAX)), 0);
    if (count >= 0) {
      return {static_cast<std::size_t>(count), TStatus::Done, {}};
    }
    return Failure(WSAGetLastError());
  }

  void Interrupt() override { SetEvent(m_stop.Get()); }
  void WakeWriter() override { SetEvent(m_writer.Get()); }

 private:
  static TTransfer Failure(int error) {
    if (error == WSAEWOULDBLOCK) {
      return {0, TStatus::WouldBlock, {}};
    }
    return {0, TStatus::Failed, SystemText(error)};
  }

  TSocketHandle m_socket;
  TEvent m_input;   // manual reset; reset by WSAEnumNetworkEvents
  TEvent m_stop;    // manual reset: stays set for every later wait
  TEvent m_writer;  // auto reset: one flush
  std::atomic<bool> m_closed{false};
};

// Why a connect failed: its kind and the system's words.
struct TConnectFailure {
  TLinkErrorKind kind = TLinkErrorKind::Other;
  std::string cause;
};

TConnectFailure ConnectFailure(int error) {
  const TLinkErrorKind kind = error == WSAECONNREFUSED ? TLinkErrorKind::Refused
                              : error == WSAETIMEDOUT  ? TLinkErrorKind::NoAnswer
                                                       : TLinkErrorKind::Other;
  return {kind, SystemText(error)};
}

// One address: a connected socket, or the reason it failed.
TSocketHandle ConnectTo(const addrinfo& address, TClock::time_point deadline, milliseconds limit,
                        const TOpenInterrupt* interrupt, TConnectFailure& failure) {
  TSocketHandle socket(::socket(address.ai_family, address.ai_socktype, address.ai_protocol));
  if (socket.Get() == INVALID_SOCKET) {
    failure = ConnectFailure(WSAGetLastError());
    return TSocketHandle();
  }
  u_long nonBlocking = 1;
  if (ioctlsocket(socket.Get(), FIONBIO, &nonBlocking) != 0) {
    failure = ConnectFailure(WSAGetLastError());
    return TSocketHandle();
  }
  if (connect(socket.Get(), address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
    if (WSAGetLastError() != WSAEWOULDBLOCK) {
      failure = ConnectFailure(WSAGetLastError());
      return TSocketHandle();
    }
    // A refused connection shows in the exception set, a made one in the write set. Waited on
    // in rounds, so that an open called off need not wait for the server.
    fd_set writable;
    fd_set failed;
    int ready = 0;
    bool last = false;
    do {
      if (OpenInterrupted(interrupt)) {
        failure = {TLinkErrorKind::Interrupted, "the connect was interrupted"};
        return TSocketHandle();
      }
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(socket.Get(), &writable);
      FD_SET(socket.Get(), &failed);
      const auto left = std::max(std::chrono::duration_cast<milliseconds>(deadline - TClock::now()),
                                 milliseconds(0));
      last = left <= kConnectRound;
      const milliseconds round = std::min(left, kConnectRound);
      timeval wait{static_cast<long>(round.count() / 1000),
                   static_cast<long>(round.count() % 1000 * 1000)};
      ready = select(0, nullptr, &writable, &failed, &wait);
    } while (ready == 0 && !last);
    if (ready == 0) {
      failure.kind = TLinkErrorKind::NoAnswer;
      failure.cause =
          "no answer within " +
          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s";
      return TSocketHandle();
    }
    int error = 0;
    int length = sizeof error;
    if (ready < 0) {
      error = WSAGetLastError();
    } else if (getsockopt(socket.Get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                          &length) != 0) {
      error = WSAGetLastError();
    }
    if (error != 0) {
      failure = ConnectFailure(error);
      return TSocketHandle();
    }
  }
  // Frames are small and each waits for its reply: send them at once.
  const BOOL one = TRUE;
  setsockopt(socket.Get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
             sizeof one);
  // A frame is a few hundred bytes; a server that leaves megabytes unread has stopped reading,
  // and a fixed send buffer lets the device learn that soon.
  const int sendBuffer = static_cast<int>(kSendBuffer);
  setsockopt(socket.Get(), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&sendBuffer),
             sizeof sendBuffer);
  return socket;
}

}  // namespace

TFoundAddresses SystemNameLookup(const std::string& host, std::uint16_t port) {
  StartWinsock();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const int lookup = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (lookup != 0) {
    return {nullptr, SystemText(lookup)};
  }
  return {std::shared_ptr<addrinfo>(found, freeaddrinfo), {}};
}

std::unique_ptr<INetSocket> ConnectSocket(const std::string& host, std::uint16_t port,
                                          milliseconds limit, const TNameLookup& lookup,
                                          TOpenInterrupt* interrupt) {
  StartWinsock();
  const TClock::time_point deadline = TClock::now() + limit;
  // The look-up counts against the limit: a name service that does not answer ends the wait.
  const TFoundAddresses found = LookUpWithin(lookup, host, port, deadline, limit, interrupt);
  if (!found.List) {
    const std::string reason = "unknown host " + host + " (" + found.Cause + ")";
    throw TLinkError(TLinkErrorKind::UnknownHost, reason);
  }
  TConnectFailure failure{TLinkErrorKind::Other, "no address"};
  TSocketHandle socket;
  for (const addrinfo* address = found.List.get();
       address != nullptr && socket.Get() == INVALID_SOCKET; address = address->ai_next) {
    if (TClock::now() >= deadline || OpenInterrupted(interrupt)) {
      break;
    }
    socket = ConnectTo(*address, deadline, limit, interrupt, failure);
  }
  if (socket.Get() == INVALID_SOCKET) {
    throw TLinkError(failure.kind, failure.cause);
  }
  return std::make_unique<TWinSocket>(std::move(socket));
}

}  // namespace ethconf

// Calling off a network port's open at each stage that waits: the name service, a server that
// never completes the connection, and a server that never answers the Telnet negotiation. Each
// would hold the open for seconds; called off, it ends at once with its own error.

#include "serial/open_interrupt.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "protocol/sequencer_ports.h"
#include "serial/link_texts.h"
#include "serial/network_socket.h"
#include "serial/serial_device.h"

namespace ethconf {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// A socket listening on 127.0.0.1 that never accepts. With room for no connection in its
// backlog and one connection already waiting there, the system drops the next one's requests,
// so that connect waits for an answer that never comes.
class TSilentListener {
 public:
  explicit TSilentListener(bool full) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_fd, 0) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    m_port = ntohs(address.sin_port);
    if (full) {
      m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      m_full = ::connect(m_filler, reinterpret_cast<sockaddr*>(&address), length) == 0;
    }
  }
  ~TSilentListener() {
    for (const int fd : {m_accepted, m_filler, m_fd}) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  }
  std::uint16_t Port() const { return m_port; }
  bool Full() const { return m_full; }

  // True once a client's connection is complete and its first bytes have come, which the
  // listener takes in without ever answering.
  bool ClientHasSpoken() {
    if (m_accepted < 0) {
      pollfd waiting{m_fd, POLLIN, 0};
      if (::poll(&waiting, 1, 0) != 1) {
        return false;
      }
      m_accepted = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    pollfd spoken{m_accepted, POLLIN, 0};
    return m_accepted >= 0 && ::poll(&spoken, 1, 0) == 1;
  }
  // True while a client's connection request to this listener waits for an answer.
  bool ClientIsConnecting() const {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", m_port);
    std::string slot, local, remote, state;
    while (table >> slot >> local >> remote >> state) {
      // 02: SYN_SENT, the client's side of a connect still in progress.
      if (remote == wanted && state == "02") {
        return true;
      }
      std::getline(table, line);
    }
    return false;
  }

 private:
  int m_fd = -1;
  int m_filler = -1;
  int m_accepted = -1;
  std::uint16_t m_port = 0;
  bool m_full = false;
};

// A name service that answers only once the test has ended. Its thread outlives the wait, so
// it holds what it uses. asked, when given, is set once the look-up has begun.
TNameLookup SilentNameService(std::shared_ptr<std::atomic<bool>> released,
                              std::shared_ptr<std::atomic<bool>> asked = nullptr) {
  return [released, asked](const std::string&, std::uint16_t) {
    if (asked) {
      asked->store(true);
    }
    const TClock::time_point limit = TClock::now() + 30s;
    while (!released->load() && TClock::now() < limit) {
      std::this_thread::sleep_for(10ms);
    }
    return TFoundAddresses{nullptr, "released"};
  };
}

struct TStage {
  const char* name;
  // Runs the open with the interrupt; throws as the open would.
  std::function<void(TOpenInterrupt& interrupt)> open;
  // What the error says once the open is called off.
  std::string error;
  // True once the open waits in the stage, as seen from outside it.
  std::function<bool()> reached;
};

// Looks every few milliseconds whether the open has reached its stage, for at most ten seconds.
bool WaitUntil(const std::function<bool()>& reached) {
  const TClock::time_point limit = TClock::now() + 10s;
  while (!reached()) {
    if (TClock::now() > limit) {
      return false;
    }
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(OpenInterrupt, EachStageThatWaitsEndsAtOnceWhenCalledOff) {
  const auto released = std::make_shared<std::atomic<bool>>(false);
  const TSilentListener unanswered(true);
  const auto asked = std::make_shared<std::atomic<bool>>(false);
  TSilentListener silent(false);
  ASSERT_NE(silent.Port(), 0);
  std::vector<TStage> stages = {
      {"name service",
       [&](TOpenInterrupt& interrupt) {
         ConnectSocket("module.example", 4001, 20s, SilentNameService(released, asked), &interrupt);
       },
       "the look-up of module.example was interrupted", [&] { return asked->load(); }},
      {"negotiation",
       [&](TOpenInterrupt& interrupt) {
         OpenDevice("rfc2217://127.0.0.1:" + std::to_string(silent.Port()), TLineSettings{},
                    &interrupt);
       },
       link_texts::kOpenInterrupted, [&] { return silent.ClientHasSpoken(); }},
  };
  // Only where the system drops connections beyond a full backlog does the connect wait.
  if (unanswered.Full()) {
    stages.push_back(
        {"connect",
         [&](TOpenInterrupt& interrupt) {
           ConnectSocket("127.0.0.1", unanswered.Port(), 20s, SystemNameLookup, &interrupt);
         },
         "the connect was interrupted", [&] { return unanswered.ClientIsConnecting(); }});
  }
  for (const TStage& stage : stages) {
    SCOPED_TRACE(stage.name);
    TOpenInterrupt interrupt;
    std::string error = "<returned>";
    std::atomic<bool> ended{false};
    std::thread opener([&] {
      try {
        stage.open(interrupt);
      } catch (const std::exception& e) {
        error = e.what();
      }
      ended = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return ended.load() || stage.reached(); }));
    EXPECT_FALSE(ended.load()) << "the open did not wait: " << error;
    const TClock::time_point calledOff = TClock::now();
    interrupt.Interrupt();
    opener.join();
    EXPECT_LT(TClock::now() - calledOff, 2s);
    EXPECT_EQ(error, stage.error);
  }
  released->store(true);
}

// A stage that begins after the open was called off does not wait at all.
TEST(OpenInterrupt, AStageBegunAfterTheCallOffEndsAtOnce) {
  const auto released = std::make_shared<std::atomic<bool>>(false);
  TOpenInterrupt interrupt;
  interrupt.Interrupt();
  const TClock::time_point start = TClock::now();
  try {
    ConnectSocket("module.example", 4001, 20s, SilentNameService(released), &interrupt);
    ADD_FAILURE() << "the connect returned";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "the look-up of module.example was interrupted");
  }
  EXPECT_LT(TClock::now() - start, 2s);
  released->store(true);
}

}  // namespace
}  // namespace ethconf

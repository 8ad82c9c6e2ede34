// Calling off a network port's open at each stage that waits: the name service, a server that
// never completes the connection, and a server that never answers the Telnet negotiation. Each
// would hold the open for seconds; called off, it ends at once with its own error.

#include "serial/open_interrupt.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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
    for (const int fd : {m_filler, m_fd}) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  }
  std::uint16_t Port() const { return m_port; }
  bool Full() const { return m_full; }

 private:
  int m_fd = -1;
  int m_filler = -1;
  std::uint16_t m_port = 0;
  bool m_full = false;
};

// A name service that answers only once the test has ended. Its thread outlives the wait, so
// it holds what it uses.
TNameLookup SilentNameService(std::shared_ptr<std::atomic<bool>> released) {
  return [released](const std::string&, std::uint16_t) {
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
};

TEST(OpenInterrupt, EachStageThatWaitsEndsAtOnceWhenCalledOff) {
  const auto released = std::make_shared<std::atomic<bool>>(false);
  const TSilentListener unanswered(true);
  const TSilentListener silent(false);
  ASSERT_NE(silent.Port(), 0);
  std::vector<TStage> stages = {
      {"name service",
       [&](TOpenInterrupt& interrupt) {
         ConnectSocket("module.example", 4001, 20s, SilentNameService(released), &interrupt);
       },
       "the look-up of module.example was interrupted"},
      {"negotiation",
       [&](TOpenInterrupt& interrupt) {
         OpenDevice("rfc2217://127.0.0.1:" + std::to_string(silent.Port()), TLineSettings{},
                    &interrupt);
       },
       link_texts::kOpenInterrupted},
  };
  // Only where the system drops connections beyond a full backlog does the connect wait.
  if (unanswered.Full()) {
    stages.push_back({"connect",
                      [&](TOpenInterrupt& interrupt) {
                        ConnectSocket("127.0.0.1", unanswered.Port(), 20s, SystemNameLookup,
                                      &interrupt);
                      },
                      "the connect was interrupted"});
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
    // Long enough for the open to be waiting in its stage.
    std::this_thread::sleep_for(300ms);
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

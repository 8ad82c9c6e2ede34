// Runs Debian's ser2net as a child process with a configuration written here.

#include "tools/sim/ser2net_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Passed to posix_spawnp so ser2net inherits this process's environment.
extern char** environ;

namespace ethconf::sim {
namespace {

using namespace std::chrono_literals;

constexpr auto kStartLimit = 10s;
constexpr auto kStopLimit = 3s;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The listening sockets of the system, from the kernel's table: "0100007F:0FA1 ... 0A" is
// 127.0.0.1:4001 listening.
bool Listening(std::uint16_t port) {
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot;
    std::string address;
    std::string remote;
    std::string state;
    // The heading line also parses into four fields, but it never matches.
    if (fields >> slot >> address >> remote >> state && address == local && state == "0A") {
      return true;
    }
  }
  return false;
}

}  // namespace

TLoopbackListener::TLoopbackListener() {
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zero-filled address has port 0, so the system picks a free port, and getsockname reads it
  // back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(m_fd, 4) != 0 ||
      ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // errno is taken before close can change it.
    const int error = errno;
    if (m_fd >= 0) {
      ::close(m_fd);
    }
    throw std::runtime_error(std::string("no listening socket on 127.0.0.1: ") +
                             std::strerror(error));
  }
  m_port = ntohs(address.sin_port);
}

TLoopbackListener::~TLoopbackListener() {
  ::close(m_fd);
}

TSpeakingServer::TSpeakingServer(std::string line) : m_line(std::move(line)) {
  // The thread starts in the body, after every member initializer has run.
  m_thread = std::thread([this] { Serve(); });
}

TSpeakingServer::~TSpeakingServer() {
  // Serve polls with a 20 ms timeout, so it sees the flag within about that time and join returns.
  m_stop = true;
  m_thread.join();
}

void TSpeakingServer::Serve() {
  pollfd listening{m_listener.Fd(), POLLIN, 0};
  while (!m_stop.load()) {
    if (::poll(&listening, 1, 20) <= 0) {
      continue;
    }
    const int client = ::accept4(m_listener.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) {
      // A short or failed send is ignored, and the connection is closed right away either way.
      [[maybe_unused]] const ssize_t sent = ::send(client, m_line.data(), m_line.size(), 0);
      ::close(client);
    }
  }
}

std::uint16_t FreeLoopbackPort() {
  // The temporary listener closes when the expression ends, so nothing holds the returned port.
  return TLoopbackListener().Port();
}

TSer2netServer::TSer2netServer(const std::filesystem::path& folder,
                               std::vector<TSer2netConnection> connections)
    : m_folder(folder), m_connections(std::move(connections)) {
  std::ostringstream yaml;
  yaml << "%YAML 1.1\n---\n";
  // Each connection gets its own anchor port<i> and its own port from FreeLoopbackPort. An rfc2217
  // accepter stacks telnet(rfc2217) on top of tcp.
  for (std::size_t i = 0; i < m_connections.size(); ++i) {
    const TSer2netConnection& c = m_connections[i];
    m_ports.push_back(FreeLoopbackPort());
    yaml << "connection: &port" << i << "\n"
         << "  accepter: " << (c.Rfc2217 ? "telnet(rfc2217),tcp," : "tcp,") << "127.0.0.1,"
         << m_ports.back() << "\n"
         << "  connector: serialdev," << c.Device << "," << c.LineSettings
         << ",local\n"
         // Bytes from the line go out at once instead of waiting for more to gather: each
         // reply is awaited by the tool, so gathering only adds to every exchange.
         << "  options:\n"
         << "    chardelay: false\n";
  }
  m_configuration = yaml.str();
  const std::filesystem::path config = m_folder / "ser2net.yaml";
  const std::filesystem::path output = m_folder / "ser2net.out";
  // The temporary stream is flushed and closed at the end of the statement, before ser2net is
  // started.
  std::ofstream(config) << m_configuration;

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // stdin comes from /dev/null, stdout goes to a truncated ser2net.out, and stderr is joined to
  // it, so Output shows both streams.
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  const std::string configText = config.string();
  const std::string pidText = (m_folder / "ser2net.pid").string();
  const char* argv[] = {"ser2net", "-n", "-c", configText.c_str(), "-P", pidText.c_str(), nullptr};
  // posix_spawnp searches PATH and returns an error number instead of setting errno.
  const int spawned =
      posix_spawnp(&m_pid, "ser2net", &files, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) {
    m_pid = -1;
    throw std::runtime_error(std::string("cannot start ser2net (is it installed?): ") +
                             std::strerror(spawned));
  }
  // A constructor that throws gets no destructor call, so the child is killed and reaped here
  // before the error passes on.
  try {
    WaitListening();
  } catch (...) {
    Stop(SIGKILL);
    throw;
  }
}

TSer2netServer::~TSer2netServer() {
  Stop(SIGTERM);
}

std::string TSer2netServer::Url(std::size_t connection) const {
  return std::string(m_connections.at(connection).Rfc2217 ? "rfc2217" : "tcp") +
         "://127.0.0.1:" + std::to_string(Port(connection));
}

std::string TSer2netServer::Output() const {
  return ReadFile(m_folder / "ser2net.out");
}

void TSer2netServer::Kill() {
  Stop(SIGKILL);
}

void TSer2netServer::WaitListening() {
  // Checks every 10 ms until every port listens, the child exits, or the limit passes.
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  for (;;) {
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
      // Once reaped, the process id is cleared so Stop never signals it.
      m_pid = -1;
      throw std::runtime_error("ser2net ended at start: " + Output());
    }
    bool all = true;
    for (const std::uint16_t port : m_ports) {
      all = all && Listening(port);
    }
    if (all) {
      return;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("ser2net does not listen after 10 s: " + Output());
    }
    std::this_thread::sleep_for(10ms);
  }
}

void TSer2netServer::Stop(int signal) {
  // Does nothing once the child is stopped or reaped, so Kill followed by destruction signals only
  // once.
  if (m_pid < 0) {
    return;
  }
  ::kill(m_pid, signal);
  const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
  int status = 0;
  // Polls every 5 ms for up to 3 s. After that the child gets SIGKILL and a blocking wait. A
  // waitpid error also ends the loop.
  while (::waitpid(m_pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  m_pid = -1;
}

}  // namespace ethconf::sim

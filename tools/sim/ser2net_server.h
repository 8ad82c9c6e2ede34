#pragma once
// Debian's ser2net serving pseudo-terminals on the loopback address, for tests and benchmarks
// of network ports.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace ethconf::sim {

// One connection of the server: a TCP port on 127.0.0.1 that leads to a serial device.
struct TSer2netConnection {
  bool Rfc2217 = true;                     // a telnet(rfc2217) accepter; false: a raw tcp accepter
  std::string Device;                      // the pseudo-terminal's device name
  std::string LineSettings = "115200n81";  // what ser2net sets at each connection
};

// Writes a configuration into the folder, runs "ser2net -n -c FILE -P PIDFILE" with a free
// loopback port for each connection, and waits until it listens on all of them. Stops the
// server when destroyed. Throws std::runtime_error, with ser2net's own output, when it cannot
// start.
class TSer2netServer {
 public:
  TSer2netServer(const std::filesystem::path& folder, std::vector<TSer2netConnection> connections);
  ~TSer2netServer();
  TSer2netServer(const TSer2netServer&) = delete;
  TSer2netServer& operator=(const TSer2netServer&) = delete;

  std::uint16_t Port(std::size_t connection) const { return m_ports.at(connection); }
  // rfc2217://127.0.0.1:<port> or tcp://127.0.0.1:<port>.
  std::string Url(std::size_t connection) const;
  const std::string& Configuration() const { return m_configuration; }
  // What ser2net wrote to its output so far.
  std::string Output() const;

  // Ends the server at once, as a crash or a pulled cable would, and waits for it.
  void Kill();

 private:
  void WaitListening();
  void Stop(int signal);

  std::filesystem::path m_folder;
  std::vector<TSer2netConnection> m_connections;
  std::vector<std::uint16_t> m_ports;
  std::string m_configuration;
  pid_t m_pid = -1;
};

// A socket listening on 127.0.0.1 at a free port, closed when it goes: the stand-in for a
// server that accepts connections and then does what its test wants.
class TLoopbackListener {
 public:
  // Throws std::runtime_error with the system's text when no socket can be had.
  TLoopbackListener();
  ~TLoopbackListener();
  TLoopbackListener(const TLoopbackListener&) = delete;
  TLoopbackListener& operator=(const TLoopbackListener&) = delete;
  int Fd() const { return m_fd; }
  std::uint16_t Port() const { return m_port; }

 private:
  int m_fd = -1;
  std::uint16_t m_port = 0;
};

// A server that accepts every connection, sends its line and closes the connection, for as long
// as it lives: the stand-in for one that turns clients away with words of its own.
class TSpeakingServer {
 public:
  explicit TSpeakingServer(std::string line);
  ~TSpeakingServer();
  TSpeakingServer(const TSpeakingServer&) = delete;
  TSpeakingServer& operator=(const TSpeakingServer&) = delete;
  std::uint16_t Port() const { return m_listener.Port(); }

 private:
  void Serve();

  const std::string m_line;
  TLoopbackListener m_listener;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// A TCP port on 127.0.0.1 that nothing listens on at the moment of the call.
std::uint16_t FreeLoopbackPort();

}  // namespace ethconf::sim

#pragma once
// The built programs as a user runs them, for the tools' end-to-end tests: ethconf-sim on a
// pseudo-terminal, any program spawned with its streams in files, and a network server that
// never answers.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace ethconf::tests {

namespace fs = std::filesystem;

inline std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

inline void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
                   posix_spawn_file_actions_t* actions) {
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), actions, nullptr, argv.data(), environ) != 0) {
    return -1;
  }
  return pid;
}

// One running ethconf-sim; stopped when the object goes.
class TSim {
 public:
  TSim(const fs::path& folder, std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) {
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string errPath = (folder / ("sim-" + std::to_string(++s_count) + ".err")).string();
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    m_pid = Spawn(ETHCONF_SIM_PATH, args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    // The simulator prints "COM<n> <device>" once its port is ready.
    std::string line;
    pollfd wait{fds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&wait, 1, 10000) > 0) {
      char buffer[256];
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) {
        break;
      }
      line.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    std::istringstream fields(line);
    fields >> m_port >> m_device;
  }
  ~TSim() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }
  TSim(const TSim&) = delete;
  TSim& operator=(const TSim&) = delete;

  bool Ready() const { return m_pid > 0 && m_port.rfind("COM", 0) == 0 && !m_device.empty(); }
  const std::string& Port() const { return m_port; }  // "COM<n>"
  const std::string& Device() const { return m_device; }

 private:
  static inline int s_count = 0;
  pid_t m_pid = -1;
  std::string m_port;
  std::string m_device;
};

// A program running in the background with its output in files; killed when the object goes.
class TBackground {
 public:
  TBackground(const std::string& program, const std::vector<std::string>& args, const fs::path& out,
              const fs::path& err)
      : m_out(out), m_err(err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    m_pid = Spawn(program, args, &actions);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TBackground() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  TBackground(const TBackground&) = delete;
  TBackground& operator=(const TBackground&) = delete;

  bool Started() const { return m_pid > 0; }
  // Sends the signal and returns the raw wait status once the program has ended.
  int Signal(int signal) {
    kill(m_pid, signal);
    return Wait();
  }
  // The raw wait status once the program has ended by itself.
  int Wait() {
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return status;
  }
  std::string Out() const { return ReadText(m_out); }
  std::string Err() const { return ReadText(m_err); }

 private:
  fs::path m_out;
  fs::path m_err;
  pid_t m_pid = -1;
};

// A server that takes connections and never says a word: an RFC 2217 port behind it waits for
// its negotiation until the limit.
class TSilentServer {
 public:
  TSilentServer() {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(m_fd, 16) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return;
    }
    m_port = ntohs(address.sin_port);
  }
  ~TSilentServer() {
    for (const int fd : m_accepted) {
      close(fd);
    }
    if (m_fd >= 0) {
      close(m_fd);
    }
  }
  TSilentServer(const TSilentServer&) = delete;
  TSilentServer& operator=(const TSilentServer&) = delete;

  std::string Url() const { return "rfc2217://127.0.0.1:" + std::to_string(m_port); }
  // Waits (generously) until count connections have come, and keeps them open, silent.
  bool Accept(std::size_t count) {
    pollfd wait{m_fd, POLLIN, 0};
    while (m_accepted.size() < count && poll(&wait, 1, 10000) > 0) {
      const int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        m_accepted.push_back(fd);
      }
    }
    return m_accepted.size() >= count;
  }

 private:
  int m_fd = -1;
  std::uint16_t m_port = 0;
  std::vector<int> m_accepted;
};

}  // namespace ethconf::tests

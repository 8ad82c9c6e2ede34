#pragma once
// A program run as a child process: the simulator for the length of one chain, the command-line
// tool for one operation. POSIX only.

#include <sys/types.h>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ethconf::soak {

// How a child ended.
struct TChildEnd {
  bool exited = false;  // by itself, with status
  int status = 0;
  bool signalled = false;  // killed by a signal it did not ask for (a crash)
  int signal = 0;
  bool hung = false;  // still running at the limit, then killed
};

class TChildProcess {
 public:
  // Starts program with args; its standard output is read through a pipe, its standard error
  // goes to errorFile (or is dropped when empty). Throws std::runtime_error when it cannot start.
  TChildProcess(const std::string& program, const std::vector<std::string>& args,
                const std::string& errorFile = {});
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // The next line of its standard output, without the newline; nothing at its end or when the
  // limit passes first.
  std::optional<std::string> ReadLine(std::chrono::milliseconds limit);
  // Everything it writes to standard output until it ends or the limit passes.
  std::string ReadAll(std::chrono::milliseconds limit);

  // Waits for it to end by itself, up to the limit; then kills it and reports a hang.
  TChildEnd Wait(std::chrono::milliseconds limit);
  // Asks it to stop (SIGTERM) and waits for it, killing it after the limit.
  TChildEnd Stop(std::chrono::milliseconds limit);

 private:
  pid_t m_pid = -1;
  int m_output = -1;
  std::string m_pending;
  std::optional<TChildEnd> m_end;
};

// Makes SIGINT and SIGTERM kill every child still running before the soak ends, so an
// interrupted soak leaves no simulator behind.
void KillChildrenOnInterrupt();

}  // namespace ethconf::soak

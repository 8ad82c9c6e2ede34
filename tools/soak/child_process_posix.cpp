/*
 * Starts a program with its standard output on a pipe and its standard error in a file, reads that
 * output by line or in full under deadlines, and reaps the child into an exit, signal or hang
 * verdict. Each child's pid sits in a table of atomics from spawn until it is reaped, so the
 * SIGINT/SIGTERM handler that KillChildrenOnInterrupt installs can SIGKILL any child still running
 * before the process dies of the same signal. Once Wait has settled m_end, later Wait and Stop
 * calls return it without touching the pid, and the destructor stops a child nobody waited for.
 */
#include "tools/soak/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace ethconf::soak {
namespace {

using TClock = std::chrono::steady_clock;

// The children running now, for the interrupt handler: it may only read atomics and kill.
std::array<std::atomic<pid_t>, 4> g_running{};

// Claims the first empty slot by compare-exchange from 0, so a slot already holding a pid is never
// overwritten; with all four slots taken the pid goes unrecorded.
void Track(pid_t pid) {
  for (std::atomic<pid_t>& slot : g_running) {
    pid_t none = 0;
    if (slot.compare_exchange_strong(none, pid)) {
      return;
    }
  }
}

// Clears every slot holding pid and leaves the others untouched, so a pid that was never recorded
// does no harm.
void Untrack(pid_t pid) {
  for (std::atomic<pid_t>& slot : g_running) {
    pid_t running = pid;
    slot.compare_exchange_strong(running, 0);
  }
}

// Restoring the default action and raising again makes the process end by the same signal; the
// raised signal stays blocked while the handler runs and takes effect once it returns.
extern "C" void KillChildrenAndStop(int signal) {
  for (std::atomic<pid_t>& slot : g_running) {
    if (const pid_t pid = slot.load(); pid > 0) {
      kill(pid, SIGKILL);
    }
  }
  ::signal(signal, SIG_DFL);
  raise(signal);
}

// Milliseconds left for poll, clamped at 0 so a passed deadline polls without blocking.
int RemainingMs(TClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

TChildEnd EndFrom(int status) {
  TChildEnd end;
  if (WIFEXITED(status)) {
    end.exited = true;
    end.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.signalled = true;
    end.signal = WTERMSIG(status);
  }
  return end;
}

}  // namespace

TChildProcess::TChildProcess(const std::string& program, const std::vector<std::string>& args,
                             const std::string& errorFile) {
  int output[2];
  // O_CLOEXEC keeps both pipe ends out of the child; the dup2 action gives it a stdout copy
  // without that flag.
  if (pipe2(output, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO,
                                   errorFile.empty() ? "/dev/null" : errorFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  // The program is taken as a path, with no PATH search; argv borrows strings that outlive the
  // call.
  const int failed = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must close, or the read end would never report end of file once the
  // child exits.
  close(output[1]);
  if (failed != 0) {
    close(output[0]);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(failed));
  }
  m_output = output[0];
  Track(m_pid);
}

TChildProcess::~TChildProcess() {
  if (!m_end) {
    Stop(std::chrono::milliseconds(2000));
  }
  if (m_output >= 0) {
    close(m_output);
  }
}

std::optional<std::string> TChildProcess::ReadLine(std::chrono::milliseconds limit) {
  const auto deadline = TClock::now() + limit;
  for (;;) {
    // A buffered complete line is served before any read: with m_pending "ab\ncd" this returns
    // "ab" and keeps "cd".
    if (const std::size_t newline = m_pending.find('\n'); newline != std::string::npos) {
      std::string line = m_pending.substr(0, newline);
      m_pending.erase(0, newline + 1);
      return line;
    }
    pollfd wait{m_output, POLLIN, 0};
    // A time-out, poll error or end of file gives nullopt and leaves any partial line buffered.
    if (poll(&wait, 1, RemainingMs(deadline)) <= 0) {
      return std::nullopt;
    }
    char bytes[512];
    const ssize_t count = read(m_output, bytes, sizeof bytes);
    if (count <= 0) {
      return std::nullopt;
    }
    m_pending.append(bytes, static_cast<std::size_t>(count));
  }
}

std::string TChildProcess::ReadAll(std::chrono::milliseconds limit) {
  const auto deadline = TClock::now() + limit;
  for (;;) {
    pollfd wait{m_output, POLLIN, 0};
    if (poll(&wait, 1, RemainingMs(deadline)) <= 0) {
      break;
    }
    char bytes[4096];
    const ssize_t count = read(m_output, bytes, sizeof bytes);
    if (count <= 0) {
      break;
    }
    m_pending.append(bytes, static_cast<std::size_t>(count));
  }
  // Bytes ReadLine left buffered come first, and the buffer is emptied.
  return std::exchange(m_pending, {});
}

TChildEnd TChildProcess::Wait(std::chrono::milliseconds limit) {
  if (m_end) {
    return *m_end;
  }
  const auto deadline = TClock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(m_pid, &status, WNOHANG);
    if (done == m_pid) {
      Untrack(m_pid);
      m_end = EndFrom(status);
      return *m_end;
    }
    // A waitpid failure other than an interrupt records an end with neither exit nor signal.
    if (done < 0 && errno != EINTR) {
      Untrack(m_pid);
      m_end = TChildEnd{};
      return *m_end;
    }
    if (TClock::now() >= deadline) {
      // Past the deadline the child is killed and reaped with a blocking wait, so it leaves no
      // zombie, and the end is marked hung.
      kill(m_pid, SIGKILL);
      waitpid(m_pid, &status, 0);
      Untrack(m_pid);
      m_end = TChildEnd{};
      m_end->hung = true;
      return *m_end;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

TChildEnd TChildProcess::Stop(std::chrono::milliseconds limit) {
  if (!m_end) {
    // No signal goes to a child already reaped, whose pid may since belong to another process.
    kill(m_pid, SIGTERM);
  }
  TChildEnd end = Wait(limit);
  // Ended by the signal it was sent: that is an orderly stop, not a crash.
  if (end.signalled && end.signal == SIGTERM) {
    end.signalled = false;
    end.exited = true;
  }
  return end;
}

void KillChildrenOnInterrupt() {
  struct sigaction action {};
  action.sa_handler = KillChildrenAndStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace ethconf::soak

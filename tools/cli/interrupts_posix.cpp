// Signals on POSIX systems: blocked in every thread and taken from a signal descriptor by one
// watching thread, so no code runs inside a signal handler and no system call is interrupted.

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "tools/cli/interrupts.h"
#include "tools/cli/interrupts_platform.h"

namespace ethconf::cli {
namespace {

sigset_t WatchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  // Ctrl+\ too: its default action would leave a core file, password and all, and the port in
  // exclusive mode.
  sigaddset(&set, SIGQUIT);
  // A reader of the output that went away (| head -1): its default action would end the station
  // mid-write, leaving units half-written. Blocked, a write to the pipe fails with EPIPE instead
  // and the writer records the interrupt (RecordBrokenPipe); one sent from outside comes through
  // the descriptor like any other.
  sigaddset(&set, SIGPIPE);
  return set;
}

void Watch(int signalFd, int stopFd) {
  pollfd fds[2] = {{signalFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      return;
    }
    signalfd_siginfo info{};
    if (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      RecordInterrupt(static_cast<int>(info.ssi_signo));
    }
  }
}

}  // namespace

int InterruptDescriptor() {
  // Made on first use, so a wait in a test without the watch works the same; never closed.
  static const int descriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return descriptor;
}

void WakeInterruptWaits() {
  const std::uint64_t one = 1;
  while (::write(InterruptDescriptor(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void RecordBrokenPipe() {
  RecordInterrupt(SIGPIPE);
}

struct TInterruptWatch::TWatcher {
  sigset_t previousMask{};
  int signalFd = -1;
  int stopFd = -1;
  std::thread thread;
};

std::string InterruptName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGPIPE:
      return "SIGPIPE";
    default:
      return "signal " + std::to_string(signal);
  }
}

TInterruptWatch::TInterruptWatch() : m_watcher(std::make_unique<TWatcher>()) {
  TWatcher* watcher = m_watcher.get();
  const sigset_t set = WatchedSignals();
  // Threads started from now on inherit the mask, so only the descriptor sees these signals.
  if (const int error = ::pthread_sigmask(SIG_BLOCK, &set, &watcher->previousMask); error != 0) {
    throw std::system_error(error, std::system_category(), "pthread_sigmask");
  }
  watcher->signalFd = ::signalfd(-1, &set, SFD_CLOEXEC);
  watcher->stopFd = ::eventfd(0, EFD_CLOEXEC);
  if (watcher->signalFd < 0 || watcher->stopFd < 0) {
    const int error = errno;
    if (watcher->signalFd >= 0) {
      ::close(watcher->signalFd);
    }
    if (watcher->stopFd >= 0) {
      ::close(watcher->stopFd);
    }
    ::pthread_sigmask(SIG_SETMASK, &watcher->previousMask, nullptr);
    throw std::system_error(error, std::system_category(), "signal descriptor");
  }
  InterruptDescriptor();
  watcher->thread = std::thread(Watch, watcher->signalFd, watcher->stopFd);
}

TInterruptWatch::~TInterruptWatch() {
  const std::uint64_t one = 1;
  while (::write(m_watcher->stopFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
  m_watcher->thread.join();
  ::close(m_watcher->signalFd);
  ::close(m_watcher->stopFd);
  // A write to a closed pipe left its SIGPIPE pending on the writing thread, this one, and the
  // writer has recorded it already: it must not end the process once unblocked.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  const timespec now{};
  while (::sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
  }
  // A signal that came after the watcher stopped stays pending and, unblocked, ends the process
  // the ordinary way; one the watcher took is the caller's to report through the exit status.
  ::pthread_sigmask(SIG_SETMASK, &m_watcher->previousMask, nullptr);
}

}  // namespace ethconf::cli

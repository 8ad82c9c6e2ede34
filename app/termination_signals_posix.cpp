// The termination signals on POSIX systems: the handler writes the signal's number into a pipe
// whose other end a socket notifier watches on the main thread.

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>

#include "app/termination_signals.h"

namespace ethconf {
namespace {

// Ctrl+\ (SIGQUIT) too: by default it would leave a core file and the port in exclusive mode.
constexpr std::array<int, 4> kSignals = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

int g_pipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int signalNumber) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signalNumber);
  // A full pipe already holds enough to close the window.
  [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &number, 1);
  errno = saved;
}

}  // namespace

TTerminationSignals::TTerminationSignals(QObject* parent) : QObject(parent) {
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return;  // the signals keep their ordinary effect
  }
  auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [this] {
    unsigned char number = 0;
    while (::read(g_pipe[0], &number, 1) == 1) {
      emit received(number);
    }
  });
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signalNumber : kSignals) {
    ::sigaction(signalNumber, &action, nullptr);
  }
}

TTerminationSignals::~TTerminationSignals() {
  for (const int signalNumber : kSignals) {
    std::signal(signalNumber, SIG_DFL);
  }
  for (int& fd : g_pipe) {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  }
}

}  // namespace ethconf

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "tools/cli/interrupts.h"
#include "tools/cli/terminal.h"

namespace ethconf::cli {

bool IsTerminal(std::FILE* stream) {
  return isatty(fileno(stream)) == 1;
}

std::size_t TerminalColumns(std::FILE* stream) {
  winsize size{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) {
    return 0;
  }
  return size.ws_col;
}

void WriteText(std::FILE* stream, std::string_view text) {
  errno = 0;
  const bool whole = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  if ((std::fflush(stream) != 0 || !whole) && errno == EPIPE) {
    // The reader of the output went away: the tool stops as if asked to, recording its work.
    RecordBrokenPipe();
  }
}

struct TEscapeSequences::TSaved {};

TEscapeSequences::TEscapeSequences(std::FILE* stream)
    : m_interpreted(stream != nullptr && IsTerminal(stream)) {}

TEscapeSequences::~TEscapeSequences() = default;

namespace {

// The terminal while echo is off, for the signal handlers: the modes to give back and the modes
// with echo off. Written before the handlers are installed and after they are gone.
int g_echoFd = -1;
termios g_echoRestore{};
termios g_echoOff{};

// Signals whose default action ends the process without unwinding, so TEchoOff's destructor
// would not run; the tool's own interrupts (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE) are taken
// apart and do unwind.
constexpr int kEndingSignals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                  SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL};
// Ctrl+Z and the job's stop by the shell: the terminal is given back while stopped.
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

struct sigaction g_previous[NSIG];

// Runs in a signal handler: tcsetattr, signal and raise are async-signal-safe.
extern "C" void OnEndingSignal(int number) {
  const int saved = errno;
  tcsetattr(g_echoFd, TCSANOW, &g_echoRestore);
  std::signal(number, SIG_DFL);
  raise(number);
  errno = saved;
}

extern "C" void OnStopSignal(int number) {
  const int saved = errno;
  tcsetattr(g_echoFd, TCSANOW, &g_echoRestore);
  std::signal(number, SIG_DFL);
  raise(number);  // stops here until SIGCONT
  errno = saved;
}

// After fg the shell gives the terminal its own modes back, echo on: off again, and the stop
// handlers back in place.
extern "C" void OnContinue(int) {
  const int saved = errno;
  tcsetattr(g_echoFd, TCSANOW, &g_echoOff);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int number : kStopSignals) {
    sigaction(number, &action, nullptr);
  }
  errno = saved;
}

bool g_installed[NSIG] = {};

// Takes the signal over only where it has its default action: one the tool ignores or handles
// itself stays as it is.
void Install(int number, void (*handler)(int)) {
  if (sigaction(number, nullptr, &g_previous[number]) != 0 ||
      g_previous[number].sa_handler != SIG_DFL) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  g_installed[number] = sigaction(number, &action, nullptr) == 0;
}

void Uninstall(int number) {
  if (g_installed[number]) {
    sigaction(number, &g_previous[number], nullptr);
    g_installed[number] = false;
  }
}

void InstallAll() {
  for (const int number : kEndingSignals) {
    Install(number, OnEndingSignal);
  }
  for (const int number : kStopSignals) {
    Install(number, OnStopSignal);
  }
  Install(SIGCONT, OnContinue);
}

void UninstallAll() {
  for (const int number : kEndingSignals) {
    Uninstall(number);
  }
  for (const int number : kStopSignals) {
    Uninstall(number);
  }
  Uninstall(SIGCONT);
}

}  // namespace

struct TEchoOff::TSaved {
  int fd;
  termios modes;
};

TEchoOff::TEchoOff(std::FILE* stream) {
  const int fd = fileno(stream);
  termios modes{};
  if (fd < 0 || tcgetattr(fd, &modes) != 0) {
    return;
  }
  auto saved = std::make_unique<TSaved>(TSaved{fd, modes});
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  modes.c_lflag |= ECHONL;
  g_echoFd = fd;
  g_echoRestore = saved->modes;
  g_echoOff = modes;
  // Whatever else ends or stops the tool while echo is off gives the terminal back first. The
  // handlers are in place before echo goes off, so no signal finds the one without the other.
  InstallAll();
  // TCSANOW: what was typed ahead stays to be read.
  if (tcsetattr(fd, TCSANOW, &modes) != 0) {
    UninstallAll();
    return;
  }
  m_saved = std::move(saved);
}

TEchoOff::~TEchoOff() {
  if (!m_saved) {
    return;
  }
  // Echo back on before the handlers go, for the same reason.
  tcsetattr(m_saved->fd, TCSANOW, &m_saved->modes);
  UninstallAll();
}

}  // namespace ethconf::cli

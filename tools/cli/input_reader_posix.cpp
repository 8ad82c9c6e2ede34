// Input on POSIX systems: the descriptor and a pipe that the interrupt listener writes to are
// waited on together, so a signal ends a read that no data would end.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "tools/cli/input_reader.h"

namespace ethconf::cli {

struct TInputReader::TWake {
  std::array<int, 2> pipe{-1, -1};
  std::unique_ptr<TInterruptListener> listener;

  TWake() {
    if (::pipe2(pipe.data(), O_NONBLOCK | O_CLOEXEC) != 0) {
      pipe = {-1, -1};
      return;
    }
    listener = std::make_unique<TInterruptListener>([this] {
      const char byte = 1;
      while (::write(pipe[1], &byte, 1) < 0 && errno == EINTR) {
      }
    });
  }
  ~TWake() {
    // The listener first, so that it no longer writes to the pipe.
    listener.reset();
    for (const int fd : pipe) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  }
  TWake(const TWake&) = delete;
  TWake& operator=(const TWake&) = delete;
};

TInputReader::TInputReader(std::FILE* stream)
    : m_fd(::fileno(stream)), m_wake(std::make_unique<TWake>()) {}

TInputReader::TInputReader(const std::filesystem::path& path)
    // Non-blocking, so that opening a FIFO does not wait for a writer where no signal can end it.
    : m_fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
      m_ownsFd(m_fd >= 0),
      m_openError(m_fd < 0 ? errno : 0),
      m_wake(std::make_unique<TWake>()) {}

TInputReader::~TInputReader() {
  m_wake.reset();
  if (m_ownsFd) {
    ::close(m_fd);
  }
}

std::ptrdiff_t TInputReader::Read(char* buffer, std::size_t size) {
  if (!Usable()) {
    return -1;
  }
  for (;;) {
    if (const int signal = InterruptSignal(); signal != 0) {
      throw TInputInterrupted(signal);
    }
    // A FIFO reports nothing here before its first writer has come: the wait covers that too.
    std::array<pollfd, 2> fds{pollfd{m_fd, POLLIN, 0}, pollfd{m_wake->pipe[0], POLLIN, 0}};
    const nfds_t count = m_wake->pipe[0] >= 0 ? 2 : 1;
    if (::poll(fds.data(), count, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return -1;
    }
    if (fds[0].revents == 0) {
      continue;  // woken for the signal, which the next round reports
    }
    const ssize_t n = ::read(m_fd, buffer, size);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      continue;
    }
    return n;
  }
}

}  // namespace ethconf::cli

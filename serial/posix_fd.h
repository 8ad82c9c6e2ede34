#pragma once
// File descriptors and event descriptors for the POSIX backends.

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace ethconf::posix {

// A file descriptor closed when it goes.
class TFd {
 public:
  explicit TFd(int fd = -1) : m_fd(fd) {}
  ~TFd() {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
  }
  TFd(TFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  TFd& operator=(TFd&& other) noexcept {
    std::swap(m_fd, other.m_fd);
    return *this;
  }
  int Get() const { return m_fd; }
  int Release() { return std::exchange(m_fd, -1); }

 private:
  int m_fd;
};

// An event descriptor stays readable once signalled, until drained.
inline TFd NewEvent() {
  return TFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
}

inline void Signal(int eventFd) {
  const std::uint64_t one = 1;
  while (::write(eventFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

inline void Drain(int eventFd) {
  std::uint64_t value = 0;
  while (::read(eventFd, &value, sizeof value) < 0 && errno == EINTR) {
  }
}

}  // namespace ethconf::posix

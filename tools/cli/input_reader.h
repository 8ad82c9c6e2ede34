#pragma once
// Reading what a user or another program hands the tool, a password or a configuration, from
// standard input or from a named file, FIFOs included, so that Ctrl+C or a kill ends the wait
// at once instead of after the next line.

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "tools/cli/interrupts.h"

namespace ethconf::cli {

// A signal asked the tool to stop while it waited for input.
class TInputInterrupted : public std::runtime_error {
 public:
  explicit TInputInterrupted(int signal)
      : std::runtime_error("interrupted by " + InterruptName(signal)), m_signal(signal) {}
  int Signal() const { return m_signal; }

 private:
  int m_signal;
};

// One input, read in pieces. Each read waits for data, a writer or the end of the input, and
// throws TInputInterrupted as soon as a signal has asked the tool to stop (InterruptSignal), or
// one comes while it waits. Only one reader may exist at a time, and none while a device
// command runs, since each of them listens for the interrupt.
class TInputReader {
 public:
  // Reads the stream's descriptor, which stays open when the reader goes.
  explicit TInputReader(std::FILE* stream);
  // Opens the file for reading only; a FIFO is opened without waiting for a writer, which the
  // reads then wait for.
  explicit TInputReader(const std::filesystem::path& path);
  ~TInputReader();
  TInputReader(const TInputReader&) = delete;
  TInputReader& operator=(const TInputReader&) = delete;

  // Reads up to size bytes: their number, 0 at the end of the input, -1 with errno set when the
  // read fails.
  std::ptrdiff_t Read(char* buffer, std::size_t size);

 private:
  // False, with errno set, when there is no input to read from.
  bool Usable() const {
    if (m_fd < 0) {
      errno = m_openError != 0 ? m_openError : EBADF;
    }
    return m_fd >= 0;
  }

  int m_fd = -1;
  bool m_ownsFd = false;
  int m_openError = 0;
  // What the platform needs to end a wait when a signal comes.
  struct TWake;
  std::unique_ptr<TWake> m_wake;
};

}  // namespace ethconf::cli

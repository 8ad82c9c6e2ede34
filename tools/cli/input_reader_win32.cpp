// Input on Windows: Ctrl+C, Ctrl+Break and the console's close end a pending console read
// themselves, and the interrupt they record is looked at before and after every read.

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <climits>

#include "tools/cli/input_reader.h"

namespace ethconf::cli {

struct TInputReader::TWake {};

TInputReader::TInputReader(std::FILE* stream) : m_fd(_fileno(stream)) {}

TInputReader::TInputReader(const std::filesystem::path& path)
    : m_fd(_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT)),
      m_ownsFd(m_fd >= 0),
      m_openError(m_fd < 0 ? errno : 0) {}

TInputReader::~TInputReader() {
  if (m_ownsFd) {
    _close(m_fd);
  }
}

std::ptrdiff_t TInputReader::Read(char* buffer, std::size_t size) {
  if (!Usable()) {
    return -1;
  }
  if (const int signal = InterruptSignal(); signal != 0) {
    throw TInputInterrupted(signal);
  }
  const int n = _read(m_fd, buffer, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
  if (const int signal = InterruptSignal(); signal != 0) {
    throw TInputInterrupted(signal);
  }
  return n;
}

}  // namespace ethconf::cli

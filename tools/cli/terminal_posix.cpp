#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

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
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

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
  // TCSANOW: what was typed ahead stays to be read.
  if (tcsetattr(fd, TCSANOW, &modes) == 0) {
    m_saved = std::move(saved);
  }
}

TEchoOff::~TEchoOff() {
  if (m_saved) {
    tcsetattr(m_saved->fd, TCSANOW, &m_saved->modes);
  }
}

}  // namespace ethconf::cli

// The progress line on a real terminal: a pseudo-terminal whose width the test sets and changes.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "tools/cli/progress_line.h"
#include "tools/cli/terminal.h"

namespace ethconf::cli {
namespace {

class ProgressLineOnATerminal : public testing::Test {
 protected:
  void SetUp() override {
    int follower = -1;
    ASSERT_EQ(openpty(&m_leader, &follower, nullptr, nullptr, nullptr), 0);
    // Bytes as written: no line-end translation on the way.
    termios modes{};
    ASSERT_EQ(tcgetattr(follower, &modes), 0);
    cfmakeraw(&modes);
    ASSERT_EQ(tcsetattr(follower, TCSANOW, &modes), 0);
    m_terminal = fdopen(follower, "w");
    ASSERT_NE(m_terminal, nullptr);
  }
  void TearDown() override {
    if (m_terminal != nullptr) {
      std::fclose(m_terminal);
    }
    close(m_leader);
  }

  void Resize(unsigned short columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    ASSERT_EQ(ioctl(m_leader, TIOCSWINSZ, &size), 0);
  }

  // What reached the terminal since the last call.
  std::string Drawn() {
    std::string text;
    pollfd wait{m_leader, POLLIN, 0};
    while (poll(&wait, 1, 200) > 0) {
      char buffer[512];
      const ssize_t n = read(m_leader, buffer, sizeof buffer);
      if (n <= 0) {
        break;
      }
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

  int m_leader = -1;
  std::FILE* m_terminal = nullptr;
};

// The characters of UTF-8 text.
std::size_t Characters(const std::string& text) {
  std::size_t count = 0;
  for (const char c : text) {
    count += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
  }
  return count;
}

// The longest run between carriage returns: how far the line reaches on the screen.
std::size_t Reach(const std::string& drawn) {
  std::size_t longest = 0;
  std::size_t start = 0;
  for (std::size_t end = drawn.find('\r', start);; end = drawn.find('\r', start)) {
    longest = std::max(longest, Characters(drawn.substr(start, end - start)));
    if (end == std::string::npos) {
      break;
    }
    start = end + 1;
  }
  return longest;
}

TEST_F(ProgressLineOnATerminal, FitsTheWidthAndFollowsAResize) {
  Resize(30);
  EXPECT_EQ(TerminalColumns(m_terminal), 30u);
  TProgressLine line(m_terminal);
  // Polish letters take two bytes each but one column.
  const std::string wide =
      "COM 5: zapis ustawień sieci (1/5), COM 6: odczyt NTP (5/8), COM 7: łączenie  12 s";
  line.Show(wide);
  std::string drawn = Drawn();
  EXPECT_EQ(drawn, "\r" + std::string("COM 5: zapis ustawień sieci ("));
  EXPECT_EQ(Reach(drawn), 29u);

  // Wider: the same text shows more of itself at once, without waiting for it to change.
  Resize(60);
  line.Show(wide);
  drawn = Drawn();
  EXPECT_EQ(Reach(drawn), 59u);
  EXPECT_EQ(drawn.rfind("\rCOM 5: zapis ustawień sieci (1/5), COM 6:", 0), 0u) << drawn;

  // Narrower again: the blanks over the longer line before stop at the new edge, so nothing
  // wraps onto another row.
  Resize(20);
  line.Show("COM 5: 3 s");
  drawn = Drawn();
  EXPECT_LE(Reach(drawn), 19u) << drawn;
  EXPECT_EQ(drawn, "\rCOM 5: 3 s" + std::string(9, ' ') + "\rCOM 5: 3 s");

  line.Clear();
  EXPECT_EQ(Drawn(), "\r" + std::string(10, ' ') + "\r");
}

TEST_F(ProgressLineOnATerminal, ATerminalThatTellsNoWidthGetsTheUsualOne) {
  Resize(0);
  TProgressLine line(m_terminal);
  line.Show(std::string(200, '.'));
  EXPECT_EQ(Reach(Drawn()), 79u);
}

}  // namespace
}  // namespace ethconf::cli

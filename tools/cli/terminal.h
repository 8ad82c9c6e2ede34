#pragma once
// The terminal the tool runs on, one implementation per platform: whether a stream is shown on
// one, how text reaches it, and keeping what is typed on it from being shown.

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string_view>

namespace ethconf::cli {

bool IsTerminal(std::FILE* stream);

// How many characters a line of the terminal on the stream holds now, asked afresh at every call
// so that a resized window is followed; 0 when the stream is no terminal or does not say.
std::size_t TerminalColumns(std::FILE* stream);

// Writes UTF-8 text and flushes it. A Windows console shows it as UTF-16, since it reads bytes in
// its own code page; redirected output, and every stream elsewhere, gets the UTF-8 bytes.
void WriteText(std::FILE* stream, std::string_view text);

// While it lives, the terminal on the stream is asked to interpret escape sequences (cursor
// moves, erasing), which POSIX terminals always do and a Windows console does only with its
// virtual terminal mode on; an older console refuses the mode, and wine's keeps it but shows the
// sequences as text in its window, so neither is asked. The console's previous mode comes back when
// it goes. A null stream is none.
class TEscapeSequences {
 public:
  explicit TEscapeSequences(std::FILE* stream);
  ~TEscapeSequences();
  TEscapeSequences(const TEscapeSequences&) = delete;
  TEscapeSequences& operator=(const TEscapeSequences&) = delete;

  // True when the stream is a terminal that interprets them.
  bool Interpreted() const { return m_interpreted; }

 private:
  struct TSaved;
  std::unique_ptr<TSaved> m_saved;  // null when nothing was changed
  bool m_interpreted = false;
};

// While it lives, a terminal on the stream does not show what is typed (the line end still
// moves on to the next line); a stream that is no terminal is left alone. The terminal's
// previous modes come back when it goes, also when a signal ends the read, since signals end
// the tool by unwinding, never inside a handler.
class TEchoOff {
 public:
  explicit TEchoOff(std::FILE* stream);
  ~TEchoOff();
  TEchoOff(const TEchoOff&) = delete;
  TEchoOff& operator=(const TEchoOff&) = delete;

 private:
  struct TSaved;
  std::unique_ptr<TSaved> m_saved;  // null when nothing was changed
};

}  // namespace ethconf::cli

#pragma once
// The line on a terminal that tells which step each port is on while the modules are handled.

#include <cstddef>
#include <cstdio>
#include <string>

#include "protocol/machine_state.h"

namespace ethconf::cli {

// "reading NTP (5/8)", "writing the data server (2/5)"; between operations the port is being
// opened or closed.
std::string StepText(TMachineState state);

// The text cut after its first width characters, never inside a UTF-8 sequence.
std::string FirstCharacters(std::string text, std::size_t width);

// One line, redrawn in place with a carriage return, so it needs no terminal control codes, and
// cut to the terminal's width as it is at each redraw. Shows nothing when the stream is null.
class TProgressLine {
 public:
  explicit TProgressLine(std::FILE* stream) : m_stream(stream) {}
  TProgressLine(const TProgressLine&) = delete;
  TProgressLine& operator=(const TProgressLine&) = delete;
  ~TProgressLine() { Clear(); }

  // Whether the line is shown at all; without it nobody needs to build its text.
  bool Active() const { return m_stream != nullptr; }
  // Redraws the line when the text, as far as the terminal's width lets it show, has changed.
  void Show(const std::string& text);
  // Removes the line, before other output goes to the terminal.
  void Clear();

 private:
  std::size_t Width() const;
  void Draw(const std::string& text, std::size_t width);

  std::FILE* m_stream;
  std::string m_shown;
};

}  // namespace ethconf::cli

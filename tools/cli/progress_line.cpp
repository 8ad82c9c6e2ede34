#include "tools/cli/progress_line.h"

#include <algorithm>

#include "tools/cli/messages.h"
#include "tools/cli/terminal.h"

namespace ethconf::cli {
namespace {

// When the terminal does not tell its width: the width terminals start with, less the last column.
constexpr std::size_t kDefaultWidth = 79;

bool ContinuesCharacter(char c) {
  return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U;
}

// The characters of UTF-8 text, each taken as one column.
std::size_t CharacterCount(const std::string& text) {
  std::size_t count = 0;
  for (const char c : text) {
    count += ContinuesCharacter(c) ? 0 : 1;
  }
  return count;
}

}  // namespace

std::string FirstCharacters(std::string text, std::size_t width) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!ContinuesCharacter(text[at]) && characters++ == width) {
      text.resize(at);
      break;
    }
  }
  return text;
}

std::string StepText(TMachineState state) {
  switch (state) {
    case msNone:
      return Tr("opening or closing the port");
    case msReadVersion:
      return Tr("reading the version (1/8)");
    case msReadStatus:
      return Tr("reading the status (2/8)");
    case msReadConfig:
      return Tr("reading the network settings (3/8)");
    case msReadREST:
      return Tr("reading the data server (4/8)");
    case msReadNTP:
      return Tr("reading NTP (5/8)");
    case msReadPeriod:
      return Tr("reading the intervals (6/8)");
    case msReadLoginPassword:
      return Tr("reading the password (7/8)");
    case msReadToken:
      return Tr("reading the token (8/8)");
    case msWriteConfig:
      return Tr("writing the network settings (1/5)");
    case msWriteREST:
      return Tr("writing the data server (2/5)");
    case msWriteNTP:
      return Tr("writing NTP (3/5)");
    case msWritePeriod:
      return Tr("writing the intervals (4/5)");
    case msWriteLoginPassword:
      return Tr("writing the password (5/5)");
    case msFactorySettings:
      return Tr("restoring the factory settings");
    case msWriteError:
    case msTimeOutError:
      return Tr("closing");
  }
  return Tr("working");
}

std::size_t TProgressLine::Width() const {
  // A line that fills the last column wraps on many terminals, and the carriage return would then
  // no longer reach its start.
  const std::size_t columns = TerminalColumns(m_stream);
  return columns > 1 ? columns - 1 : kDefaultWidth;
}

void TProgressLine::Show(const std::string& text) {
  if (m_stream == nullptr) {
    return;
  }
  // Asked at every redraw, so a terminal made narrower or wider is followed at the next one.
  const std::size_t width = Width();
  const std::string fitted = FirstCharacters(text, width);
  if (fitted != m_shown) {
    Draw(fitted, width);
  }
}

void TProgressLine::Clear() {
  if (m_stream != nullptr && !m_shown.empty()) {
    Draw({}, Width());
  }
}

void TProgressLine::Draw(const std::string& text, std::size_t width) {
  std::string line = "\r" + text;
  // Blanks over the rest of the line before, but only as far as the terminal's width now: after
  // a resize the line before may be wider than the terminal, and blanks past its edge would wrap.
  const std::size_t shown = std::min(CharacterCount(m_shown), width);
  const std::size_t now = CharacterCount(text);
  if (shown > now) {
    line.append(shown - now, ' ');
    line += "\r" + text;
  }
  WriteText(m_stream, line);
  m_shown = text;
}

}  // namespace ethconf::cli

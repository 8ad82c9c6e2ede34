#include "tools/cli/progress_line.h"

#include "tools/cli/terminal.h"

namespace ethconf::cli {
namespace {

// A line longer than the terminal would wrap, and the carriage return would not reach its start.
constexpr std::size_t kMaxWidth = 79;

}  // namespace

std::string StepText(TMachineState state) {
  switch (state) {
    case msNone:
      return "opening or closing the port";
    case msReadVersion:
      return "reading the version (1/8)";
    case msReadStatus:
      return "reading the status (2/8)";
    case msReadConfig:
      return "reading the network settings (3/8)";
    case msReadREST:
      return "reading the data server (4/8)";
    case msReadNTP:
      return "reading NTP (5/8)";
    case msReadPeriod:
      return "reading the intervals (6/8)";
    case msReadLoginPassword:
      return "reading the password (7/8)";
    case msReadToken:
      return "reading the token (8/8)";
    case msWriteConfig:
      return "writing the network settings (1/5)";
    case msWriteREST:
      return "writing the data server (2/5)";
    case msWriteNTP:
      return "writing NTP (3/5)";
    case msWritePeriod:
      return "writing the intervals (4/5)";
    case msWriteLoginPassword:
      return "writing the password (5/5)";
    case msFactorySettings:
      return "restoring the factory settings";
    case msWriteError:
    case msTimeOutError:
      return "closing";
  }
  return "working";
}

void TProgressLine::Show(std::string text) {
  if (text.size() > kMaxWidth) {
    std::size_t end = kMaxWidth;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) {
      --end;  // not inside a UTF-8 sequence
    }
    text.resize(end);
  }
  if (m_stream != nullptr && text != m_shown) {
    Draw(text);
  }
}

void TProgressLine::Clear() {
  if (m_stream != nullptr && !m_shown.empty()) {
    Draw({});
  }
}

void TProgressLine::Draw(const std::string& text) {
  std::string line = "\r" + text;
  if (m_shown.size() > text.size()) {
    // Blanks over the rest of the longer line before; the cursor goes back to the text's end.
    line.append(m_shown.size() - text.size(), ' ');
    line += "\r" + text;
  }
  WriteText(m_stream, line);
  m_shown = text;
}

}  // namespace ethconf::cli

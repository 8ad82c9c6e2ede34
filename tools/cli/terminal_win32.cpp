#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "protocol/win32_text.h"
#include "tools/cli/interrupts.h"
#include "tools/cli/terminal.h"

namespace ethconf::cli {

bool IsTerminal(std::FILE* stream) {
  return _isatty(_fileno(stream)) != 0;
}

std::size_t TerminalColumns(std::FILE* stream) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (handle == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(handle, &info)) {
    return 0;
  }
  // The visible window, not the buffer, which may be far wider and scroll sideways.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? static_cast<std::size_t>(columns) : 0;
}

void WriteText(std::FILE* stream, std::string_view text) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode)) {
    // What the C library holds goes first, so the order on the screen is the order written.
    std::fflush(stream);
    const std::wstring wide = win32::Utf8ToWide(text);
    // Older consoles refuse one call of more than about 64 KiB.
    constexpr std::size_t kPiece = 8192;
    for (std::size_t at = 0; at < wide.size(); at += kPiece) {
      const std::size_t size = std::min(kPiece, wide.size() - at);
      DWORD written = 0;
      if (!::WriteConsoleW(handle, wide.data() + at, static_cast<DWORD>(size), &written, nullptr))
        return;
    }
    return;
  }
  errno = 0;
  const bool whole = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  if ((std::fflush(stream) != 0 || !whole) && errno == EPIPE) {
    // The reader of the output went away: the tool stops as if asked to, recording its work.
    RecordBrokenPipe();
  }
}

struct TEscapeSequences::TSaved {
  HANDLE console;
  DWORD mode;
};

namespace {

// Wine's console takes the virtual terminal mode and keeps it, yet its window shows the sequences
// as text; its ntdll alone has this export.
bool RunsUnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

TEscapeSequences::TEscapeSequences(std::FILE* stream) {
  if (RunsUnderWine()) {
    return;
  }
  const int fd = stream == nullptr ? -1 : _fileno(stream);
  const HANDLE console =
      fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || !::GetConsoleMode(console, &mode)) {
    return;
  }
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
    m_interpreted = true;
    return;
  }
  if (!::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    return;
  }
  m_saved = std::make_unique<TSaved>(TSaved{console, mode});
  // A console that takes the mode without keeping it does not interpret the sequences either.
  DWORD now = 0;
  m_interpreted =
      ::GetConsoleMode(console, &now) && (now & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

TEscapeSequences::~TEscapeSequences() {
  if (m_saved) {
    ::SetConsoleMode(m_saved->console, m_saved->mode);
  }
}

struct TEchoOff::TSaved {
  HANDLE console;
  DWORD mode;
};

TEchoOff::TEchoOff(std::FILE* stream) {
  const int fd = _fileno(stream);
  const HANDLE console =
      fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || !::GetConsoleMode(console, &mode)) {
    return;
  }
  if (::SetConsoleMode(console, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT))) {
    m_saved = std::make_unique<TSaved>(TSaved{console, mode});
  }
}

TEchoOff::~TEchoOff() {
  if (m_saved) {
    ::SetConsoleMode(m_saved->console, m_saved->mode);
  }
}

}  // namespace ethconf::cli

#include "tools/cli/password_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "config/utf8_path.h"
#include "protocol/ansi_codepage.h"
#include "protocol/utf8.h"
#include "tools/cli/input_reader.h"
#include "tools/cli/messages.h"
#include "tools/cli/terminal.h"

namespace ethconf::cli {
namespace {

// Far more than the module's password holds; the check of its length says so later.
constexpr std::size_t kMaxLine = 4096;

enum class TUtf16 { None, LittleEndian, BigEndian };

// The byte order a UTF-16 text announces with its mark, as Notepad saves "Unicode".
TUtf16 Utf16Order(std::string_view bytes) {
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    return TUtf16::LittleEndian;
  }
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
    return TUtf16::BigEndian;
  }
  return TUtf16::None;
}

char16_t Utf16Unit(std::string_view bytes, std::size_t at, TUtf16 order) {
  const auto first = static_cast<unsigned char>(bytes[at]);
  const auto second = static_cast<unsigned char>(bytes[at + 1]);
  return static_cast<char16_t>(order == TUtf16::LittleEndian ? first | second << 8
                                                             : first << 8 | second);
}

bool HasLineEnd(std::string_view bytes) {
  const TUtf16 order = Utf16Order(bytes);
  if (order == TUtf16::None) {
    return bytes.find('\n') != std::string_view::npos;
  }
  for (std::size_t at = 2; at + 1 < bytes.size(); at += 2) {
    if (Utf16Unit(bytes, at, order) == u'\n') {
      return true;
    }
  }
  return false;
}

// The first line of UTF-16 text after its mark, as UTF-8; a surrogate without its pair becomes
// U+FFFD, which no code page holds, so the password is refused naming it.
std::string Utf16FirstLine(std::string_view bytes, TUtf16 order) {
  std::string line;
  for (std::size_t at = 2; at + 1 < bytes.size(); at += 2) {
    const char16_t unit = Utf16Unit(bytes, at, order);
    if (unit == u'\n') {
      break;
    }
    char32_t cp = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF && at + 3 < bytes.size() &&
        Utf16Unit(bytes, at + 2, order) >= 0xDC00 && Utf16Unit(bytes, at + 2, order) <= 0xDFFF) {
      cp = 0x10000 + ((unit - 0xD800) << 10) + (Utf16Unit(bytes, at + 2, order) - 0xDC00);
      at += 2;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      cp = 0xFFFD;
    }
    utf8::Append(line, cp);
  }
  return line;
}

bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (utf8::Next(text, at) == utf8::kInvalid) {
      return false;
    }
  }
  return true;
}

// The first line as text, the way Notepad may have saved it: UTF-16 in either byte order after
// its mark, UTF-8 with or without its mark, or else 8-bit text in the module's code page (the
// system's ANSI code page on Windows, which Notepad calls ANSI).
std::string FirstLineText(std::string_view bytes) {
  const TUtf16 order = Utf16Order(bytes);
  std::string line = order == TUtf16::None ? std::string(bytes.substr(0, bytes.find('\n')))
                                           : Utf16FirstLine(bytes, order);
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  if (order != TUtf16::None) {
    return line;
  }
  if (line.rfind("\xEF\xBB\xBF", 0) == 0) {
    return line.substr(3);
  }
  return IsUtf8(line) ? line
                      : AnsiToUtf8(ByteView(reinterpret_cast<const std::uint8_t*>(line.data()),
                                            line.size()));
}

// Reads up to the first line end, so a terminal or a pipe that stays open is not waited on
// beyond it. Nothing when reading fails.
std::optional<std::string> FirstLine(TInputReader& input) {
  std::string bytes;
  char buffer[256];
  for (;;) {
    const std::ptrdiff_t n = input.Read(buffer, sizeof buffer);
    if (n < 0) {
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (n == 0 || bytes.size() >= kMaxLine || HasLineEnd(bytes)) {
      break;
    }
  }
  return FirstLineText(std::string_view(bytes).substr(0, kMaxLine));
}

// The password as given, or the first line of its file or of standard input.
std::string ReadPassword(const TCommandLine& line, std::FILE* standardInput) {
  if (line.password) {
    return *line.password;
  }
  if (line.passwordStdin) {
    // Typed at a terminal, the password is not shown.
    const TEchoOff echoOff(standardInput);
    TInputReader input(standardInput);
    const auto password = FirstLine(input);
    if (!password) {
      throw TPasswordSourceError("--password-stdin: " +
                                 Tr("cannot read standard input: {1}", {std::strerror(errno)}));
    }
    return *password;
  }
  // A FIFO such as the shell's <(command) is as welcome as a regular file here.
  TInputReader input{Utf8Path(line.passwordFile)};
  const auto password = FirstLine(input);
  if (!password) {
    throw TPasswordSourceError(line.passwordFile + ": " +
                               Tr("cannot read the password file: {1}", {std::strerror(errno)}));
  }
  return *password;
}

}  // namespace

std::string PasswordSourceName(const TCommandLine& line) {
  if (line.passwordStdin) {
    return "--password-stdin";
  }
  if (!line.passwordFile.empty()) {
    return "--password-file " + line.passwordFile;
  }
  return line.passwordFromEnvironment ? kPasswordVariable : "--password";
}

std::string ResolvePassword(const TCommandLine& line, std::FILE* standardInput) {
  std::string password = ReadPassword(line, standardInput);
  if (password.empty() && !line.allowEmptyPassword) {
    throw TPasswordRefused(
        Tr("{1} gives an empty password, which would leave the module without "
           "one; give --allow-empty-password if that is meant",
           {PasswordSourceName(line)}));
  }
  return password;
}

std::optional<std::string> CharacterOutsideCodePage(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const char32_t cp = utf8::Next(text, at);
    char name[32];
    if (cp == utf8::kInvalid) {
      std::snprintf(name, sizeof name, "0x%02X", static_cast<unsigned char>(text[start]));
      return name;
    }
    const std::string character = text.substr(start, at - start);
    if (AnsiToUtf8(Utf8ToAnsi(character)) == character) {
      continue;
    }
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
    const bool control = cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
    return control ? std::string(name) : "\"" + character + "\" (" + name + ")";
  }
  return std::nullopt;
}

}  // namespace ethconf::cli

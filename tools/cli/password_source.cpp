#include "tools/cli/password_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "config/utf8_path.h"
#include "tools/cli/input_reader.h"
#include "tools/cli/messages.h"
#include "tools/cli/terminal.h"

namespace ethconf::cli {
namespace {

// Far more than the module's password holds; the check of its length says so later.
constexpr std::size_t kMaxLine = 4096;

// Reads up to the first line end, so a terminal or a pipe that stays open is not waited on
// beyond it. Nothing when reading fails.
std::optional<std::string> FirstLine(TInputReader& input) {
  std::string line;
  char buffer[256];
  for (;;) {
    const std::ptrdiff_t n = input.Read(buffer, sizeof buffer);
    if (n < 0) {
      return std::nullopt;
    }
    line.append(buffer, static_cast<std::size_t>(n));
    const std::size_t end = line.find('\n');
    if (n == 0 || end != std::string::npos || line.size() >= kMaxLine) {
      line.resize(std::min({line.size(), end, kMaxLine}));
      break;
    }
  }
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return line;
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

}  // namespace ethconf::cli

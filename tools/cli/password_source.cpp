#include "tools/cli/password_source.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace ethconf::cli {
namespace {

struct TFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Far more than the module's password holds; the check of its length says so later.
constexpr std::size_t kMaxLine = 4096;

// Reads up to the first line end, so a terminal or a pipe that stays open is not waited on
// beyond it. Nothing when reading fails.
std::optional<std::string> FirstLine(std::FILE* stream) {
  std::string line;
  for (int c = std::fgetc(stream); c != EOF && c != '\n' && line.size() < kMaxLine;
       c = std::fgetc(stream)) {
    line += static_cast<char>(c);
  }
  if (std::ferror(stream) != 0) {
    return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return line;
}

}  // namespace

std::string ResolvePassword(const TCommandLine& line, std::FILE* standardInput) {
  if (line.password) {
    return *line.password;
  }
  if (line.passwordStdin) {
    const auto password = FirstLine(standardInput);
    if (!password) {
      throw TPasswordSourceError("--password-stdin: cannot read standard input: " +
                                 std::string(std::strerror(errno)));
    }
    return *password;
  }
  // A FIFO such as the shell's <(command) is as welcome as a regular file here.
  const std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(line.passwordFile.c_str(), "rb"));
  if (!file) {
    throw TPasswordSourceError(line.passwordFile +
                               ": cannot read the password file: " + std::strerror(errno));
  }
  const auto password = FirstLine(file.get());
  if (!password) {
    throw TPasswordSourceError(line.passwordFile +
                               ": cannot read the password file: " + std::strerror(errno));
  }
  return *password;
}

}  // namespace ethconf::cli

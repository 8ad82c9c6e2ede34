#pragma once
// The password write sends: from the command line or the environment, or read from a file or
// standard input, so that it need not appear in the process list.

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

#include "tools/cli/command_line.h"

namespace ethconf::cli {

// A password file or standard input that could not be read; the message names which.
class TPasswordSourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A password the tool will not send: an empty one, unless --allow-empty-password says it is meant.
class TPasswordRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the password of a write command line comes from, for messages: "--password",
// "ETHCONF_PASSWORD", "--password-stdin" or "--password-file FILE".
std::string PasswordSourceName(const TCommandLine& line);

// The password of a write command line: --password or ETHCONF_PASSWORD as given, or the first
// line, without its line end, of --password-file or of standard input (--password-stdin), which
// a terminal does not show while it is typed. A file or input is read as Notepad may have saved
// it: UTF-8 with or without its byte order mark, UTF-16 in either byte order with its mark, or
// anything else in the module's code page (on Windows the system's ANSI code page). A signal while
// the line is awaited throws TInputInterrupted; an empty password without --allow-empty-password
// throws TPasswordRefused.
std::string ResolvePassword(const TCommandLine& line, std::FILE* standardInput);

// The first character of the text that the module's code page cannot store, named for people:
// "€" (U+20AC), only U+0007 for a control character, 0xFF for a byte that is no UTF-8; nothing
// when the code page holds every character.
std::optional<std::string> CharacterOutsideCodePage(const std::string& text);

}  // namespace ethconf::cli

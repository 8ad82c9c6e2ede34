#pragma once
// What the tool says about itself: the help of --help and of each command, the short usage, and
// the version, in the run's language.

#include <string>

#include "tools/cli/command_line.h"

namespace ethconf::cli {

// The text of --help.
std::string UsageText();

// The help of one command: its synopsis and what it does.
std::string CommandHelpText(TCommandKind kind);

// The few lines shown on standard error when no command is given.
std::string ShortUsageText();

// The text of --version.
std::string VersionText();

}  // namespace ethconf::cli

#pragma once
// The provisioning station: configures the units on the given ports from one profile and
// manifest, and records each in the database.

#include "tools/cli/command_line.h"
#include "tools/cli/console.h"

namespace ethconf::cli {

// 0 when every unit that came was provisioned, 1 when any failed; 2 for the command line, 4 for
// a profile, manifest, password file or database that cannot be used (before any unit is
// touched); 128 + the signal's number when interrupted.
int RunProvision(const TCommandLine& line, const TConsole& console);

}  // namespace ethconf::cli

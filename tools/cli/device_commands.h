#pragma once
// The commands that talk to modules: read, write and reset, on every port given at once.

#include <chrono>
#include <string>

#include "tools/cli/command_line.h"
#include "tools/cli/console.h"

namespace ethconf::cli {

// Each returns the exit status: the highest of the ports' statuses.
int RunRead(const TCommandLine& line, const TConsole& console);
int RunWrite(const TCommandLine& line, const TConsole& console);
int RunReset(const TCommandLine& line, const TConsole& console);

// The reply timer's period, from ETHCONF_REPLY_TICK_MS when it holds 1 to 1000 (tests give a
// short one, so a silent module ends a chain at once); the module's one second otherwise.
std::chrono::milliseconds ReplyTick();

// The password as the window's field would take it: at most its typing limit, and only
// characters the module's code page holds. Says why on the console when it is not.
bool CheckPassword(const std::string& password, const TConsole& console);

}  // namespace ethconf::cli

#pragma once
// The ports command: the port list the window would offer.

#include "tools/cli/command_line.h"
#include "tools/cli/console.h"
#include "tools/cli/window_settings.h"

namespace ethconf::cli {

// Prints the window's port list (port detection on) with the entries of the settings' [Ports]
// joined in as the window joins them: as text, one line per entry with the device or URL behind
// it, or as one JSON document (--format json). Returns the exit status.
int RunPorts(const TCommandLine& line, const TWindowSettings& settings, const TConsole& console);

}  // namespace ethconf::cli

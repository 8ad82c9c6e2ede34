#pragma once
// The console's control handler on Windows, which the system calls on a thread of its own for
// Ctrl+C, Ctrl+Break, the console's close, the user's logoff and the system's shutdown.

#include <windows.h>

namespace ethconf::cli {

// Records the event as the POSIX signal it stands for. For Ctrl+C and Ctrl+Break it returns at
// once and the tool goes on to end the command. For a close, logoff or shutdown the system ends
// the process as soon as the handler returns, so it returns only once the interrupt watch has
// gone, that is once the command has closed its ports and recorded what it was doing; the
// system allows it about 5 seconds before it ends the process all the same.
BOOL WINAPI OnConsoleEvent(DWORD event);

}  // namespace ethconf::cli

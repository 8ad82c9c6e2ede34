#pragma once
// The module's login password passes through the tool's memory (typed, read from a file, read
// back from the module); a core file would keep it on disk for anyone who reads the file.

namespace ethconf::cli {

// For the rest of the process, called first thing in main: on Linux no core dump is written,
// whatever ends the process, and no process of the same user may attach to it. Windows writes no
// dump of the tool unless an administrator has set the system up to, so nothing changes there.
void KeepCoreDumpsOff();

}  // namespace ethconf::cli

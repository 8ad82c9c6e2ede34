#pragma once
// The module's login password passes through the memory of every front end (typed, read from a
// file, read back from the module); a core file would keep it on disk for anyone who reads it.

namespace ethconf {

// For the rest of the process, called first thing in main (the window's and the tool's): on
// Linux no core dump is written, whatever ends the process, and no process of the same user may
// attach to it. Windows writes no dump of a program unless an administrator has set the system
// up to, so nothing changes there.
void KeepCoreDumpsOff();

}  // namespace ethconf

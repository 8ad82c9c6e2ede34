#pragma once
// Screen readers take a top-level window of the program for a frame: Qt gives a plain QWidget
// the client role, which the desktop's accessibility bus reports as a filler.

namespace ethconf {

// Installs, once, the accessibility factory that gives the program's windows the window role.
void InstallWindowAccessibility();

}  // namespace ethconf

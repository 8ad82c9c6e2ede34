#pragma once
// The window of the screenshot programs: started the way the program starts it, with the
// settings file of a given folder (as if the executable lay there), on a real (virtual) display.

#include <QPushButton>
#include <memory>

#include "app/main_form.h"

namespace ethconf::test {

// The window with the settings file of folder; not shown yet.
std::unique_ptr<TMainForm> WindowOfFolder(const char* folder);

// Shows the window and waits until it is exposed; its "Odczyt konf. z urządzenia" button, or
// null, after telling on stderr why, when the window is not shown or no port is selected.
QPushButton* ShowWithPortSelected(TMainForm& form);

}  // namespace ethconf::test

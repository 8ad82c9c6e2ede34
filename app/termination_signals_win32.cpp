// Windows asks a window to end through its own messages (WM_CLOSE, WM_ENDSESSION), which Qt
// already turns into the close event that closes the port and writes the settings; there are no
// termination signals to watch.

#include "app/termination_signals.h"

namespace ethconf {

TTerminationSignals::TTerminationSignals(QObject* parent) : QObject(parent) {}

TTerminationSignals::~TTerminationSignals() = default;

}  // namespace ethconf

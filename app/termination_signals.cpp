/*
 * Each termination signal closes the window; the connection ends when the window is destroyed.
 */
#include "app/termination_signals.h"

#include <QWidget>

namespace ethconf {

void CloseOnTerminationSignals(const TTerminationSignals& terminations, QWidget& window) {
  QObject::connect(&terminations, &TTerminationSignals::received, &window,
                   [&window] { window.close(); });
}

}  // namespace ethconf

#pragma once
// What the window asks of the system beyond its widgets: the serial port report, the modal file
// dialogs and the executable's own path. The tests put their own in place.

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "serial/main_thread_queue.h"
#include "serial/port_discovery.h"
#include "serial/port_watcher.h"
#include "session/progress_watch.h"

class QFileDialog;

namespace ethconf {

struct TMainFormServices {
  // The system's serial port report; read only while port detection is on.
  std::function<TPortReport()> ReadPortReport;
  // Whether this user may open the device behind a port number, told without opening it; a start
  // without a chosen port selects the first port that passes.
  std::function<bool(std::uint16_t port)> MayOpenPort;
  // Shows a file dialog that the command has set up; the chosen full path, empty on cancel.
  std::function<QString(QFileDialog& dialog)> RunFileDialog;
  // Watches the system's ports and runs changed on the main thread when they may have changed;
  // null when the platform cannot watch.
  std::function<std::unique_ptr<TPortWatcher>(IMainThreadQueue& queue,
                                              std::function<void()> changed)>
      WatchPorts;
  // The executable's full path: the settings file and the configuration folder lie beside it.
  QString ExecutablePath;
  // How long a device command's chain may stay at one step while the module keeps sending
  // (every byte restarts the reply time-out) before the window gives it up, as the command-line
  // tool does.
  std::chrono::milliseconds StallLimit = kStallLimit;
};

// The platform's report, the modal dialog and the running program's path.
TMainFormServices SystemServices();

}  // namespace ethconf

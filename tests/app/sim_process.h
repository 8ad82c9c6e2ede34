#pragma once
// The module simulator ethconf-sim for one test, on a numbered port the window's link reaches by
// its number. On Linux it is a child process registered in a temporary port folder of its own;
// under wine, where a pseudo-terminal program cannot be started, the test run starts it on
// request and maps a COM port of the wine prefix to it.

#include <QString>
#include <QStringList>
#include <memory>

#include "protocol/device_records.h"

namespace ethconf::test {

class TSimProcess {
 public:
  // Starts the simulator with the given options and a state file of its own.
  explicit TSimProcess(const QStringList& options = {});
  ~TSimProcess();
  TSimProcess(const TSimProcess&) = delete;
  TSimProcess& operator=(const TSimProcess&) = delete;

  // "COM 5": the port list entry that names the simulator's port.
  QString PortEntry() const { return m_entry; }
  // The records the simulated module holds now, read from its state file.
  TDeviceRecords Records() const;

 private:
  // How the simulator runs, one implementation per platform.
  struct TRunning;
  std::unique_ptr<TRunning> m_running;
  QString m_stateFile;
  QString m_entry;
};

}  // namespace ethconf::test

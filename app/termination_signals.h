#pragma once
// SIGTERM, SIGINT and SIGHUP end the window as its close button does: the port is closed and the
// settings are written, rather than the process dying with the port open.

#include <QObject>

class QWidget;

namespace ethconf {

// Turns the termination signals into a Qt signal on the main thread, through a descriptor the
// main loop watches, so nothing but a write runs inside the signal handler. One at a time; the
// previous handling comes back when it goes.
class TTerminationSignals : public QObject {
  Q_OBJECT

 public:
  explicit TTerminationSignals(QObject* parent = nullptr);
  ~TTerminationSignals() override;
  TTerminationSignals(const TTerminationSignals&) = delete;
  TTerminationSignals& operator=(const TTerminationSignals&) = delete;

 signals:
  void received(int signalNumber);
};

// Closes the window at each termination signal, as its close button would.
void CloseOnTerminationSignals(const TTerminationSignals& terminations, QWidget& window);

}  // namespace ethconf

// The port list follows the hardware: when a serial device or a port link comes or goes, the
// list is rebuilt as when the user opens it, and the port panel tells when the selected port's
// device has gone.

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QTimer>

#include "app/drop_down_combo_box.h"
#include "app/guarded_application.h"
#include "app/main_form.h"
#include "app/qt_main_thread_queue.h"
#include "protocol/texts.h"
#include "serial/port_watcher.h"

namespace ethconf {

namespace {

// How often a deferred rebuild looks whether the command in progress has ended.
constexpr int kDeferredRetryMs = 200;

QString MissingPortText(const QString& entry) {
  return QString::fromUtf8(texts::kPanelPortClosed) + QStringLiteral(" Brak ") + entry +
         QLatin1Char('.');
}

}  // namespace

void TMainForm::CreatePortWatch() {
  if (FServices.WatchPorts)
    FPortWatcher = FServices.WatchPorts(*FMainThread, [this] { PortsChanged(); });
}

void TMainForm::PortsChanged() {
  if (!chbDetectCOMs->isChecked())
    return;
  // A device or file command keeps the list it started with; the rebuild follows its end.
  if (DeviceCommandRunning() || !gbConnection->isEnabled()) {
    if (!FPortsChangeDeferred) {
      FPortsChangeDeferred = true;
      QTimer::singleShot(kDeferredRetryMs, this, [this] {
        FPortsChangeDeferred = false;
        PortsChanged();
      });
    }
    return;
  }
  const QString previous = cbCOMPort->currentIndex() < 0 ? QString() : cbCOMPort->currentText();
  RunGuarded([this] { cbCOMPortDropDown(); });
  ShowMissingPort(previous);
}

void TMainForm::ShowMissingPort(const QString& previous) {
  QLabel* panel = FPanels[kPortPanel];
  // Our note stays only while the panel still shows it: a command since has written its own.
  if (!FMissingPort.isEmpty() && panel->text() != MissingPortText(FMissingPort))
    FMissingPort.clear();
  if (!FMissingPort.isEmpty() && cbCOMPort->findText(FMissingPort) >= 0) {
    panel->setText(QString::fromUtf8(texts::kPanelPortClosed));
    panel->setToolTip(QString());
    FMissingPort.clear();
  }
  if (previous.isEmpty() || cbCOMPort->findText(previous) >= 0)
    return;
  FMissingPort = previous;
  panel->setText(MissingPortText(previous));
  panel->setToolTip(QStringLiteral("Urządzenie portu %1 zostało odłączone.").arg(previous));
}

}  // namespace ethconf

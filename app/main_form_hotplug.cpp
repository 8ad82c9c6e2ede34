// The port list follows the hardware: when a serial device or a port link comes or goes, the
// list is rebuilt from the system's ports. Such a rebuild never moves the selection to another
// device: when the selected port's device goes, its entry stays selected, the port panel says it
// is missing, and a command on it fails as on any missing port until the device is back. Only
// the user's own rebuilds (opening the list, picking an entry, the check box) move it.

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <string>
#include <vector>

#include "app/drop_down_combo_box.h"
#include "app/guarded_application.h"
#include "app/main_form.h"
#include "app/qt_main_thread_queue.h"
#include "protocol/texts.h"
#include "serial/port_discovery.h"
#include "serial/port_watcher.h"

namespace ethconf {

namespace {

QString MissingPortText(const QString& entry) {
  return QString::fromUtf8(texts::kPanelPortClosed) + QStringLiteral(" Brak ") + entry +
         QLatin1Char('.');
}

QString GoneTooltip(const QString& entry) {
  return QStringLiteral("Urządzenie portu %1 zostało odłączone.").arg(entry);
}

}  // namespace

void TMainForm::CreatePortWatch() {
  if (FServices.WatchPorts)
    FPortWatcher = FServices.WatchPorts(*FMainThread, [this] { PortsChanged(); });
}

void TMainForm::PortsChanged() {
  if (!chbDetectCOMs->isChecked())
    return;
  // A device or file command keeps the list it started with; the rebuild follows its end: the
  // session's end for a device command, the controls' unlocking for a file command.
  if (DeviceCommandRunning() || !gbConnection->isEnabled()) {
    FPortsChangeDeferred = true;
    return;
  }
  FPortsChangeDeferred = false;
  RunGuarded([this] { FollowPorts(); });
}

void TMainForm::FollowDeferredPorts() {
  if (FPortsChangeDeferred) {
    PortsChanged();
  }
}

void TMainForm::FollowPorts() {
  const QString selected = cbCOMPort->currentIndex() < 0 ? QString() : cbCOMPort->currentText();
  std::vector<TPortEntry> fresh =
      WithNetworkPorts(NewPortList(true, FServices.ReadPortReport), FNetworkPorts);
  const bool gone = KeepVanishedSelection(fresh, selected.toStdString());
  const TPortListUpdate update =
      DecidePortListUpdate(cbCOMPort->ItemTexts(), cbCOMPort->currentIndex(), fresh, true);
  if (update.Replace) {
    ShowPortEntries(update);
  } else {
    // The same entries: a device may still have come back behind the kept one.
    SetPortTooltips(fresh);
  }
  if (gone)
    cbCOMPort->setItemData(cbCOMPort->currentIndex(), GoneTooltip(selected), Qt::ToolTipRole);
  ApplyDeviceCommandAvailability();
  ShowMissingPort(gone ? selected : QString());
}

void TMainForm::ShowMissingPort(const QString& gone) {
  QLabel* panel = FPanels[kPortPanel];
  // Our note stays only while the panel still shows it: a command since has written its own.
  if (!FMissingPort.isEmpty() && panel->text() != MissingPortText(FMissingPort))
    FMissingPort.clear();
  if (!gone.isEmpty()) {
    FMissingPort = gone;
    panel->setText(MissingPortText(gone));
    panel->setToolTip(GoneTooltip(gone));
    return;
  }
  // The note goes when the port is back; a port the user has left meanwhile stays noted until
  // then.
  if (!FMissingPort.isEmpty() && cbCOMPort->findText(FMissingPort) >= 0) {
    panel->setText(QString::fromUtf8(texts::kPanelPortClosed));
    panel->setToolTip(QString());
    FMissingPort.clear();
  }
}

}  // namespace ethconf

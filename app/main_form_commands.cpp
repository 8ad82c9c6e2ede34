// The three device commands, the busy state's control lock and the device command availability.

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <string>
#include <vector>

#include "app/drop_down_combo_box.h"
#include "app/editor/config_editor.h"
#include "app/editor/config_group.h"
#include "app/editor/limited_line_edit.h"
#include "app/main_form.h"
#include "protocol/texts.h"
#include "serial/port_discovery.h"

namespace ethconf {

namespace {

constexpr const char* kWriteQuestion = "Czy na pewno zapisać konfigurację do urządzenia?";
constexpr const char* kFactoryQuestion = "Czy na pewno przywrócić ustawienia domyślne?";
// Configuration files keep no password, so after a file is loaded the field is empty, and a write
// would wipe the module's password with it: that is done only on purpose.
// "Nie" sends nothing at all, the network settings included, and both the question and the
// box after it say so: the status bar would still show only the closed port.
constexpr const char* kEmptyPasswordQuestion =
    "Pole \"Hasło logowania:\" jest puste. Zapis ustawi w module puste hasło logowania i moduł "
    "nie będzie już chroniony hasłem.\n\nCzy na pewno zapisać puste hasło?\n\n\"Nie\" anuluje "
    "cały zapis: do modułu nie zostanie wysłane nic.";
constexpr const char* kNothingWritten = "Zapis anulowany. Do modułu nie wysłano niczego.";

}  // namespace

bool TMainForm::DeviceCommandRunning() const {
  return FSession->Busy();
}

void TMainForm::btnReadDeviceClick() {
  if (DeviceCommandRunning()) {
    return;
  }
  const int port = SelectedPortNumber();
  if (port <= 0) {
    return;
  }
  FCommandPort = port;
  FSession->Read(port);
  WatchForStall();
}

void TMainForm::btnWriteDeviceClick() {
  if (DeviceCommandRunning()) {
    return;
  }
  if (!AskQuestion(kWriteQuestion)) {
    return;
  }
  if (FEditor->edtLoginPassword()->text().isEmpty() &&
      !AskQuestion(kEmptyPasswordQuestion, QMessageBox::No)) {
    ShowInformation(kNothingWritten);
    return;
  }
  const int port = SelectedPortNumber();
  if (port <= 0) {
    return;
  }
  FCommandPort = port;
  FSession->Write(port, [this](std::vector<TMachineState>& states) {
    FEditor->EditorToRecords(FRecords, states);
  });
  WatchForStall();
}

void TMainForm::btnFactorySettingsClick() {
  if (DeviceCommandRunning()) {
    return;
  }
  if (!AskQuestion(kFactoryQuestion)) {
    return;
  }
  const int port = SelectedPortNumber();
  if (port <= 0) {
    return;
  }
  FCommandPort = port;
  FSession->FactoryReset(port);
  WatchForStall();
}

void TMainForm::WatchForStall() {
  if (!FSession->Busy()) {
    return;
  }
  FStallWatch = TProgressWatch(FServices.StallLimit, TProgressWatch::TClock::now());
  FStallTimer->start();
}

void TMainForm::CheckForStall() {
  if (FStallGivenUp) {
    // The box waits until no other is up, so that none stacks on another.
    if (QApplication::activeModalWidget() == nullptr) {
      FStallGivenUp = false;
      FStallTimer->stop();
      ShowStallBox();
    }
    return;
  }
  if (!FSession->Busy()) {
    FStallTimer->stop();
    return;
  }
  if (!FStallWatch.Stalled(FSession->Step(), TProgressWatch::TClock::now())) {
    return;
  }
  // The port closes at once, so the line's noise opens no further box; the user hears why once
  // the box that may be up is closed.
  FSession->Interrupt();
  FStallGivenUp = true;
  CheckForStall();
}

void TMainForm::ShowStallBox() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(FServices.StallLimit).count();
  const std::string detail =
      "Moduł przysyła dane, ale żadna odpowiedź nie nadeszła w całości w ciągu " +
      std::to_string(seconds) + " s. Port został zamknięty.";
  ShowMessageBox(QMessageBox::Critical, texts::kNoResponse, QMessageBox::Ok, QMessageBox::NoButton,
                 detail);
}

int TMainForm::SelectedPortNumber() const {
  if (cbCOMPort->currentIndex() < 0) {
    return -1;
  }
  return PortNumberOfEntry(cbCOMPort->currentText().toStdString());
}

void TMainForm::ApplyDeviceCommandAvailability() {
  const bool available = cbCOMPort->currentIndex() >= 0;
  btnReadDevice->setEnabled(available);
  btnWriteDevice->setEnabled(available);
  btnFactorySettings->setEnabled(available);
}

void TMainForm::LockControls() {
  // Disabling a plain group makes its buttons unusable without touching their own enabled
  // state, so unlocking brings back what the availability rule last set.
  for (QWidget* control : BusyControls()) {
    control->setEnabled(false);
  }
}

void TMainForm::UnlockControls() {
  for (QWidget* control : BusyControls()) {
    control->setEnabled(true);
  }
  // A file command has ended here; a device command ends only with the session's end.
  if (!DeviceCommandRunning()) {
    FollowDeferredPorts();
  }
}

std::array<QWidget*, 10> TMainForm::BusyControls() const {
  return {gbConnection,
          gbCommands,
          FEditor->jvgbConfig(),
          FEditor->jvgbREST(),
          FEditor->jvgbNTP(),
          FEditor->jvgbPeriod(),
          FEditor->lblLoginPassword(),
          FEditor->edtLoginPassword(),
          FEditor->lblToken(),
          FEditor->edtToken()};
}

void TMainForm::RecordsToEditor() {
  FEditor->RecordsToEditor(FRecords);
}

}  // namespace ethconf

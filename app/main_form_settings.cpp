// The settings file beside the executable, or in the user's configuration folder when the
// executable's folder takes no files: read once when the window is created, written once when
// it is closed.

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <cstdint>
#include <exception>
#include <filesystem>

#include "app/drop_down_combo_box.h"
#include "app/guarded_application.h"
#include "app/main_form.h"
#include "config/settings.h"
#include "config/settings_location.h"
#include "serial/network_address.h"
#include "serial/port_discovery.h"

namespace ethconf {

namespace {

std::filesystem::path ToPath(const QString& path) {
  return std::filesystem::path(path.toStdU16String());
}

}  // namespace

QString TMainForm::SettingsPath() const {
  const TSettingsPlaces places{ToPath(AppPath), AppName.toStdString(), SystemProgramFolders(),
                               UserSettingsFolder()};
  return QString::fromStdU16String(SettingsFilePath(places, FolderTakesFiles).u16string());
}

void TMainForm::ReadSettings() {
  const QFileInfo executable(FServices.ExecutablePath);
  AppPath = executable.absolutePath() + QLatin1Char('/');
  AppName = executable.fileName();

  // A file that cannot be read leaves the defaults, like a missing one.
  TIniFile profile;
  bool found = false;
  LoadIniFile(ToPath(SettingsPath()), profile, found);
  const TStartupSettings settings = StartupSettings(profile);
  for (auto& [port, url] : PortUrls(profile)) {
    if (ParseNetworkAddress(url))
      FNetworkPorts.emplace(port, std::move(url));
  }

  // The list is rebuilt exactly once: unticking the check box runs its click handling.
  try {
    if (settings.UntickDetection) {
      chbDetectCOMs->setChecked(false);
      chbDetectCOMsClick();
    } else {
      RefreshPortList();
    }
  } catch (...) {
    // No event loop runs yet to take the error to the application-wide handler; report it the
    // same way and go on with the window.
    ReportUnhandledError(UnhandledErrorText(std::current_exception()));
  }

  if (settings.SelectEntry) {
    const QString entry = QString::fromStdString(*settings.SelectEntry);
    for (int i = 0; i < cbCOMPort->count(); ++i) {
      if (cbCOMPort->itemText(i) == entry) {
        cbCOMPort->setCurrentIndex(i);
        break;
      }
    }
  } else {
    // No port chosen yet: the first one this user may open, rather than a COM 1 that the system
    // keeps to itself. A network port of the settings counts as one the user may open.
    const int openable = FirstOpenableEntry(cbCOMPort->ItemTexts(), [this](std::uint16_t port) {
      return FNetworkPorts.contains(port) || (FServices.MayOpenPort && FServices.MayOpenPort(port));
    });
    if (openable >= 0)
      cbCOMPort->setCurrentIndex(openable);
  }
  if (settings.WithDebug)
    WithDebug = *settings.WithDebug;
}

void TMainForm::WriteSettings() {
  const QString selected = cbCOMPort->currentIndex() < 0 ? QString() : cbCOMPort->currentText();
  const QString path = SettingsPath();
  // The user's configuration folder may not exist yet; the executable's always does.
  QDir().mkpath(QFileInfo(path).absolutePath());
  // Failures are ignored: the program ends all the same, and the previous file stays whole.
  SaveClosingSettings(ToPath(path), selected.toStdString(), chbDetectCOMs->isChecked());
}

}  // namespace ethconf

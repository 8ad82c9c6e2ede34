/*
 * Fills the window's services from the platform: the port report reader, a permission check that
 * maps a port number to its device name, a modal file dialog runner, a port watcher factory and
 * the executable's path.
 */
#include "app/main_form_services.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QStringList>
#include <stdexcept>
#include <utility>

#include "serial/port_names.h"
#include "serial/port_report.h"

namespace ethconf {

TMainFormServices SystemServices() {
  TMainFormServices services;
  services.ReadPortReport = ReadSystemPortReport;
  services.MayOpenPort = [](std::uint16_t port) {
    try {
      return UserMayOpenDevice(DeviceNameForPort(port));
    } catch (const std::runtime_error&) {
      // An unsafe port folder: opening the port would be refused too.
      return false;
    }
  };
  services.RunFileDialog = [](QFileDialog& dialog) {
    // A rejected dialog and one accepted with no selected file both give an empty string, which
    // the commands treat as cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
      return QString();
    return dialog.selectedFiles().constFirst();
  };
  services.WatchPorts = [](IMainThreadQueue& queue, std::function<void()> changed) {
    // Each call makes a new watcher that the caller owns.
    return std::make_unique<TPortWatcher>(queue, std::move(changed));
  };
  services.ExecutablePath = QCoreApplication::applicationFilePath();
  return services;
}

}  // namespace ethconf

/*
 * Builds the main window with its executable path set inside a given folder, so that folder's
 * settings file is used, then shows it and hands back the read button only once a port is
 * selected.
 */
#include "tests/app/shot_window.h"

#include <QDir>
#include <QTest>
#include <cstdio>

namespace ethconf::test {

std::unique_ptr<TMainForm> WindowOfFolder(const char* folder) {
  TMainFormServices services = SystemServices();
  // Only the folder matters: the name ethconf just makes the path look like an executable lying
  // there.
  services.ExecutablePath =
      QDir(QString::fromLocal8Bit(folder)).filePath(QStringLiteral("ethconf"));
  return std::make_unique<TMainForm>(nullptr, std::move(services));
}

QPushButton* ShowWithPortSelected(TMainForm& form) {
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) {
    std::fprintf(stderr, "the window is not shown\n");
    return nullptr;
  }
  auto* read = form.findChild<QPushButton*>(QStringLiteral("btnReadDevice"));
  if (read == nullptr || !read->isEnabled()) {
    std::fprintf(stderr, "no port is selected: \"Odczyt konf. z urządzenia\" is disabled\n");
    return nullptr;
  }
  return read;
}

}  // namespace ethconf::test

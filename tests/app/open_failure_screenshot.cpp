// Starts the window the way the program does, with the settings file of a given folder (as if the
// executable lay there) choosing a port that does not open, presses "Odczyt konf. z urządzenia"
// and, while the "Błąd otwarcia portu!" box is up, writes the screen around the window and its
// box to a PNG file. Made for a real (virtual) display; scripts/screenshot.sh runs it under Xvfb.
//
// Usage: ethconf-open-failure-shot FOLDER OUTPUT.png

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <cstdio>

#include "app/guarded_application.h"
#include "app/main_form.h"
#include "tests/app/box_answerer.h"
#include "tests/app/shot_window.h"

namespace {

constexpr int kOpenTimeoutMs = 30000;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FOLDER OUTPUT.png\n", argv[0]);
    return 2;
  }
  ethconf::TGuardedApplication app(argc, argv);
  const std::unique_ptr<ethconf::TMainForm> window = ethconf::test::WindowOfFolder(argv[1]);
  ethconf::TMainForm& form = *window;
  QPushButton* read = ethconf::test::ShowWithPortSelected(form);
  if (read == nullptr)
    return 1;
  ethconf::test::TBoxAnswerer boxes;
  bool saved = false;
  boxes.WhileShown([&](const ethconf::test::TShownBox& shown) {
    std::fprintf(stderr, "%s\n%s\n", shown.text.toLocal8Bit().constData(),
                 shown.detail.toLocal8Bit().constData());
    // Let the box and the window behind it paint.
    QTest::qWait(500);
    // The window, and the box where it reaches past the window.
    QRect area = form.frameGeometry();
    if (const QWidget* box = QApplication::activeModalWidget())
      area = area.united(box->frameGeometry());
    saved = form.screen()
                ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                .save(QString::fromLocal8Bit(argv[2]), "PNG");
  });
  QTest::mouseClick(read, Qt::LeftButton);
  if (!QTest::qWaitFor([&] { return !boxes.Boxes().empty(); }, kOpenTimeoutMs)) {
    std::fprintf(stderr, "the open did not end\n");
    return 1;
  }
  if (!saved) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  form.close();
  return 0;
}

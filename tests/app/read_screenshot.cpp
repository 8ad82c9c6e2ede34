// Starts the window the way the program does, with the settings file of a given folder (as if the
// executable lay there), presses "Odczyt konf. z urządzenia" as a user would once the window is
// shown, answers the outcome box and writes the window to a PNG file; with a second file, the
// protocol trace pane is opened with Ctrl+T first and written there after the read; with a third,
// the bottom of the screen around the status bar is written there, the mouse resting on the
// first panel whose text is cut short, so that its tooltip shows the whole text ("-" for none);
// with a fourth, the whole screen, window and trace pane, is written there after the read. Made
// for a real (virtual) display; scripts/screenshot.sh runs it under Xvfb.
//
// Usage: ethconf-read-shot FOLDER OUTPUT.png [TRACE.png [STATUS.png|- [SCREEN.png]]]

#include <QApplication>
#include <QHelpEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <cstdio>
#include <string_view>

#include "app/guarded_application.h"
#include "app/main_form.h"
#include "app/status_panel.h"
#include "app/trace_pane.h"
#include "tests/app/box_answerer.h"
#include "tests/app/shot_window.h"

namespace {

constexpr int kReadTimeoutMs = 30000;
// The part of the screen written for the status bar: this much above the window's bottom edge,
// and this much below it, where the tooltip shows.
constexpr int kStatusAbove = 40;
constexpr int kStatusBelow = 40;

// Rests the mouse on the first panel whose text is cut short and writes the screen around the
// status bar, tooltip included.
bool SaveStatusBar(ethconf::TMainForm& form, const QString& path) {
  form.TracePane().hide();
  ethconf::TStatusPanel* panel = nullptr;
  for (int i = 0; i < ethconf::TMainForm::kPanelCount && panel == nullptr; ++i) {
    auto* candidate =
        form.findChild<ethconf::TStatusPanel*>(QStringLiteral("stbStatusPanel%1").arg(i));
    if (candidate != nullptr && candidate->ShownText() != candidate->text())
      panel = candidate;
  }
  if (panel == nullptr) {
    std::fprintf(stderr, "no status text is cut short\n");
    return false;
  }
  const QPoint at(panel->width() / 2, panel->height() / 2);
  QHelpEvent help(QEvent::ToolTip, at, panel->mapToGlobal(at));
  QApplication::sendEvent(panel, &help);
  QTest::qWait(500);
  const QPoint bottomLeft = form.mapToGlobal(QPoint(0, form.height()));
  return form.screen()
      ->grabWindow(0, bottomLeft.x(), bottomLeft.y() - kStatusAbove, form.width(),
                   kStatusAbove + kStatusBelow)
      .save(path, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 6) {
    std::fprintf(stderr, "usage: %s FOLDER OUTPUT.png [TRACE.png [STATUS.png|- [SCREEN.png]]]\n",
                 argv[0]);
    return 2;
  }
  ethconf::TGuardedApplication app(argc, argv);
  const std::unique_ptr<ethconf::TMainForm> window = ethconf::test::WindowOfFolder(argv[1]);
  ethconf::TMainForm& form = *window;
  QPushButton* read = ethconf::test::ShowWithPortSelected(form);
  if (read == nullptr)
    return 1;
  const bool withTrace = argc >= 4;
  if (withTrace) {
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form)) {
      std::fprintf(stderr, "the window does not take the keyboard\n");
      return 1;
    }
    QTest::keyClick(&form, Qt::Key_T, Qt::ControlModifier);
    if (!QTest::qWaitForWindowExposed(&form.TracePane())) {
      std::fprintf(stderr, "the trace pane is not shown\n");
      return 1;
    }
  }
  ethconf::test::TBoxAnswerer boxes;
  QTest::mouseClick(read, Qt::LeftButton);
  if (!QTest::qWaitFor([&] { return !boxes.Boxes().empty(); }, kReadTimeoutMs)) {
    std::fprintf(stderr, "the read did not end\n");
    return 1;
  }
  std::fprintf(stderr, "%s\n", boxes.Boxes().front().text.toLocal8Bit().constData());
  // Let the window repaint after the box has gone.
  QTest::qWait(200);
  if (!form.grab().save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  if (withTrace && !form.TracePane().grab().save(QString::fromLocal8Bit(argv[3]), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  if (argc == 6 && !form.screen()->grabWindow(0).save(QString::fromLocal8Bit(argv[5]), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", argv[5]);
    return 1;
  }
  if (argc >= 5 && std::string_view(argv[4]) != "-" &&
      !SaveStatusBar(form, QString::fromLocal8Bit(argv[4]))) {
    std::fprintf(stderr, "cannot write %s\n", argv[4]);
    return 1;
  }
  form.close();
  return 0;
}

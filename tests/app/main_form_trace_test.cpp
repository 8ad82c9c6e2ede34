// The window's protocol trace pane against the module simulator: hidden at start and opened by
// Ctrl+T or the settings file, every frame of a read shown in hex with the port's opening and
// closing, broken frames shown with the error the window reported, and copy, clear and save.

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <memory>

#include "app/editor/config_editor.h"
#include "app/editor/limited_line_edit.h"
#include "app/main_form.h"
#include "app/trace_pane.h"
#include "tests/app/box_answerer.h"
#include "tests/app/platform_test_support.h"
#include "tests/app/sim_process.h"

namespace ethconf::test {

namespace {

// Upper bound, 30 000 ms, for every wait on an outcome box or the save's error box.
constexpr int kOutcomeTimeoutMs = 30000;

// Decodes the literal as UTF-8, so texts with Polish letters compare equal to what the form shows.
QString U(const char* text) {
  return QString::fromUtf8(text);
}

// The trace's lines without their time stamps; each stamp is checked on the way.
QStringList Lines(const QString& text) {
  // A stamp is optional leading spaces, digits, a dot, exactly three decimals and " ms ". For
  // example, "     2.500 ms COM 3 > 7E" becomes "COM 3 > 7E".
  static const QRegularExpression stamp(QStringLiteral("^ *\\d+\\.\\d{3} ms "));
  QStringList lines;
  for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
    const QRegularExpressionMatch match = stamp.match(line);
    // A line without a stamp keeps its text but gains the "<no stamp> " prefix, so any later
    // comparison on it fails and shows why.
    lines << (match.hasMatch() ? line.mid(match.capturedLength())
                               : QStringLiteral("<no stamp> ") + line);
  }
  return lines;
}

}  // namespace

class TMainFormTraceTest : public QObject {
  Q_OBJECT

 private:
  // Returned by the form's ReadPortReport service on every call. init resets it to a report with
  // an empty port list.
  TPortReport m_report;
  // The path each file dialog answers with. RunFileDialog never shows the dialog and returns this
  // instead.
  QString m_savePath;
  // The folder each file dialog started in.
  QStringList m_dialogFolders;
  // The folder the form is told its executable lies in. NewForm writes ethconf.ini there.
  std::unique_ptr<QTemporaryDir> m_appDir;
  std::unique_ptr<TMainForm> m_form;
  std::unique_ptr<TBoxAnswerer> m_boxes;

  // Builds and shows a fresh form. An empty settings array writes no ethconf.ini, so the form
  // starts with no settings file.
  void NewForm(const QByteArray& settings = {}) {
    m_appDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_appDir->isValid());
    if (!settings.isEmpty()) {
      QFile file(m_appDir->filePath(QStringLiteral("ethconf.ini")));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(settings);
    }
    TMainFormServices services;
    services.ReadPortReport = [this] { return m_report; };
    // Records the folder the dialog would have opened in, for the save test, then answers with
    // m_savePath.
    services.RunFileDialog = [this](QFileDialog& dialog) {
      m_dialogFolders.push_back(dialog.directory().absolutePath());
      return m_savePath;
    };
    services.ExecutablePath = m_appDir->filePath(QStringLiteral("ethconf"));
    m_form = std::make_unique<TMainForm>(nullptr, std::move(services));
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
  }

  // Offers the simulator as the only port and presses the read button. The report's value is
  // PortEntry with the character at index 3 removed (an entry "COM 3" would give "COM3"), and the
  // QCOMPARE checks that the combo still shows PortEntry itself.
  void ReadFrom(const TSimProcess& sim) {
    const QString data = QString(sim.PortEntry()).remove(3, 1);
    m_report = TPortReport{true, {TPortReportValue{"sim", data.toStdString(), true}}};
    // m_report is set before the popup opens because ReadPortReport returns whatever it holds at
    // the moment it is called.
    auto* ports = m_form->findChild<QComboBox*>(QStringLiteral("cbCOMPort"));
    ports->showPopup();
    ports->hidePopup();
    QCOMPARE(ports->currentText(), sim.PortEntry());
    QTest::mouseClick(m_form->findChild<QPushButton*>(QStringLiteral("btnReadDevice")),
                      Qt::LeftButton);
  }

  // Polls the answerer's recorded boxes for one whose text equals the given text exactly, for up
  // to kOutcomeTimeoutMs. It returns false on timeout, so the surrounding QVERIFY fails.
  bool WaitForBox(const char* text) {
    return QTest::qWaitFor(
        [&] {
          for (const TShownBox& box : m_boxes->Boxes()) {
            if (box.text == U(text))
              return true;
          }
          return false;
        },
        kOutcomeTimeoutMs);
  }

 private slots:
  void init() {
    m_report = TPortReport{true, {}};
    m_savePath.clear();
    // A new answerer for each test, so boxes recorded by an earlier test never satisfy WaitForBox.
    m_boxes = std::make_unique<TBoxAnswerer>();
  }

  void cleanup() {
    // The form is destroyed first, while the folder named as its executable's folder still exists.
    m_form.reset();
    m_boxes.reset();
    m_appDir.reset();
  }

  void hiddenAtStartAndToggledByCtrlT() {
    NewForm();
    TTracePane& pane = m_form->TracePane();
    QVERIFY(!pane.isVisible());
    // The size is 841 x 404 both before and after opening. The pane is its own top-level window,
    // so showing it does not resize the form.
    QCOMPARE(m_form->size(), QSize(841, 404));
    QVERIFY(pane.isWindow());

    QTest::keyClick(m_form.get(), Qt::Key_T, Qt::ControlModifier);
    QVERIFY(pane.isVisible());
    QCOMPARE(m_form->size(), QSize(841, 404));
    QCOMPARE(pane.windowTitle(), U("Podgląd protokołu"));
    QTest::keyClick(m_form.get(), Qt::Key_T, Qt::ControlModifier);
    QVERIFY(!pane.isVisible());

    // From inside the pane the same keys close it.
    QTest::keyClick(m_form.get(), Qt::Key_T, Qt::ControlModifier);
    QVERIFY(pane.isVisible());
    auto* text = pane.findChild<QPlainTextEdit*>(QStringLiteral("memTrace"));
    QVERIFY(text != nullptr);
    // The pane is activated and its text focused so that the second Ctrl+T is sent from inside the
    // pane rather than from the form.
    pane.activateWindow();
    text->setFocus();
    QTest::keyClick(text, Qt::Key_T, Qt::ControlModifier);
    QVERIFY(!pane.isVisible());
  }

  // The pane lies wholly on the window's screen, its buttons included.
  void theOpenedPaneIsWhollyOnTheScreen() {
    NewForm();
    TTracePane& pane = m_form->TracePane();
    pane.ShowBesideOwner();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    // On failure the message gives the pane's position and size.
    QVERIFY2(m_form->screen()->availableGeometry().contains(pane.geometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(pane.x())
                            .arg(pane.y())
                            .arg(pane.width())
                            .arg(pane.height())));
  }

  // Reopened after the window moved, the pane is placed again beside the window where it is
  // now: left where it first opened, it would lie over the window's fields.
  void theReopenedPaneFollowsTheMovedWindow() {
    NewForm();
    TTracePane& pane = m_form->TracePane();
    const QRect screen = m_form->screen()->availableGeometry();
    // The frame's height is used because the window is placed and compared by frame geometry. For
    // example, a screen 768 pixels high starting at 0 with a 434-pixel frame gives tops 0, 334 and
    // 0 again.
    const int frameHeight = m_form->frameGeometry().height();
    // Top, flush with the bottom, then top again, so reopening is also checked after a move back.
    for (const int top : {screen.top(), screen.bottom() + 1 - frameHeight, screen.top()}) {
      m_form->move(m_form->x(), top);
      // QTRY_COMPARE waits until the window system has carried out the move before the pane is
      // opened.
      QTRY_COMPARE(m_form->frameGeometry().top(), top);
      QTest::keyClick(m_form.get(), Qt::Key_T, Qt::ControlModifier);
      QVERIFY(QTest::qWaitForWindowExposed(&pane));
      QVERIFY2(!pane.frameGeometry().intersects(m_form->frameGeometry()),
               qPrintable(QStringLiteral("window at %1, pane %2,%3 %4x%5")
                              .arg(top)
                              .arg(pane.x())
                              .arg(pane.y())
                              .arg(pane.width())
                              .arg(pane.height())));
      QTest::keyClick(m_form.get(), Qt::Key_T, Qt::ControlModifier);
      QVERIFY(!pane.isVisible());
    }
  }

  void withDebugInTheSettingsOpensIt_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("shown");
    // Only "True" and "1" open the pane; "0", "yes" and a missing key all leave it hidden.
    QTest::newRow("true") << QByteArray("[Main]\nWithDebug=True\n") << true;
    QTest::newRow("1") << QByteArray("[Main]\nWithDebug=1\n") << true;
    QTest::newRow("0") << QByteArray("[Main]\nWithDebug=0\n") << false;
    QTest::newRow("yes") << QByteArray("[Main]\nWithDebug=yes\n") << false;
    QTest::newRow("no key") << QByteArray("[Main]\nDetectCOM=1\n") << false;
  }
  void withDebugInTheSettingsOpensIt() {
    QFETCH(QByteArray, settings);
    QFETCH(bool, shown);
    NewForm(settings);
    QCOMPARE(m_form->TracePane().isVisible(), shown);
  }

  void aReadShowsEveryFrameAndThePortsOpeningAndClosing() {
    TSimProcess sim;
    NewForm();
    ReadFrom(sim);
    QVERIFY(WaitForBox("Odczyt konfiguracji z urządzenia zakończony powodzeniem."));

    const QStringList lines = Lines(m_form->TracePane().Text());
    const QString port = sim.PortEntry();
    QVERIFY2(!lines.isEmpty(), "no trace");
    QCOMPARE(lines.first(), port + QStringLiteral(" opening"));
    QCOMPARE(lines.last(), port + QStringLiteral(" closed"));
    QCOMPARE(lines.at(lines.size() - 2), port + QStringLiteral(" closing"));
    // Eight requests of the read chain and their eight replies, each a whole frame in hex but
    // the password's reply, whose data shows masked.
    const QRegularExpression frame(QRegularExpression::escape(port) +
                                   QStringLiteral(" ([<>]) 7E( [0-9A-F]{2})+ 7E$"));
    const QRegularExpression maskedReply(
        QRegularExpression::escape(port) +
        QStringLiteral(" < 7E FF 03 12 04 07( \\*\\*)+ 7E \\(password masked\\)$"));
    int sent = 0;
    int received = 0;
    int masked = 0;
    // Skips "opening" at the front and "closing" and "closed" at the back. With 19 lines, mid(1,
    // 16) leaves the 16 frame lines.
    for (const QString& line : lines.mid(1, lines.size() - 3)) {
      // The masked pattern is tried first, since the asterisks and the trailing note cannot match
      // the hex-only frame pattern.
      if (maskedReply.match(line).hasMatch()) {
        ++received;
        ++masked;
        continue;
      }
      // Any other line must be a whole hex frame, and its direction mark decides which count it
      // adds to.
      const QRegularExpressionMatch match = frame.match(line);
      QVERIFY2(match.hasMatch(), qPrintable(line));
      (match.captured(1) == QStringLiteral(">") ? sent : received) += 1;
    }
    QCOMPARE(sent, 8);
    QCOMPARE(received, 8);
    QCOMPARE(masked, 1);
    // The first request reads the firmware version.
    QVERIFY2(lines.at(1).startsWith(port + QStringLiteral(" > 7E FF 03 12 ")),
             qPrintable(lines.at(1)));
  }

  void bytesThatFormedNoFrameShowTheErrorTheWindowReported() {
    TSimProcess sim({QStringLiteral("--bad-fcs")});
    NewForm();
    ReadFrom(sim);
    // Both boxes must appear: first the not-responding one, then the checksum one.
    QVERIFY(WaitForBox("Urządzenie nie odpowiada!"));

    QVERIFY(WaitForBox("Nieprawidłowa suma kontrolna ramki!"));
    const QStringList lines = Lines(m_form->TracePane().Text());
    // The first line carrying the " ! " marker. value(0) yields an empty string when there is
    // none, so the check below fails and prints the whole trace.
    const QString rejected = lines.filter(QStringLiteral(" ! ")).value(0);
    QVERIFY2(rejected.startsWith(sim.PortEntry() + QStringLiteral(" ! 7E FF 03 12 ")),
             qPrintable(lines.join(u'\n')));
    QVERIFY2(rejected.endsWith(U(" 7E (no frame: Nieprawidłowa suma kontrolna ramki!)")),
             qPrintable(rejected));
  }

  void aWriteMasksThePasswordAndSaysSo() {
    TSimProcess sim;
    NewForm();
    ReadFrom(sim);
    QVERIFY(WaitForBox("Odczyt konfiguracji z urządzenia zakończony powodzeniem."));
    m_form->Editor().edtLoginPassword()->setText(QStringLiteral("tajne"));
    // Scripts Yes as the answer to the box the write raises before it sends.
    m_boxes->Script({QMessageBox::Yes});
    QTest::mouseClick(m_form->findChild<QPushButton*>(QStringLiteral("btnWriteDevice")),
                      Qt::LeftButton);
    QVERIFY(WaitForBox("Zapis konfiguracji do urządzenia zakończony powodzeniem."));

    const QString port = sim.PortEntry();
    const QStringList lines = Lines(m_form->TracePane().Text());
    // "tajne", and "admin" that the read brought, appear nowhere in hex.
    for (const QString& line : lines) {
      QVERIFY2(!line.contains(QStringLiteral("74 61 6A 6E 65")), qPrintable(line));
      QVERIFY2(!line.contains(QStringLiteral("61 64 6D 69 6E")), qPrintable(line));
    }
    // The password's reply to the read and its write request show masked, and say so.
    const QRegularExpression masked(QRegularExpression::escape(port) +
                                    QStringLiteral(" ([<>]) 7E FF 03 12 0[34] 07( \\*\\*)+ 7E "
                                                   "\\(password masked\\)$"));
    QStringList seen;
    for (const QString& line : lines) {
      const QRegularExpressionMatch match = masked.match(line);
      if (match.hasMatch())
        seen << match.captured(1);
    }
    // Exactly two masked lines, in this order: the read's reply ("<") before the write's request
    // (">").
    QCOMPARE(seen, QStringList({QStringLiteral("<"), QStringLiteral(">")}));
  }

  // Lines traced while the pane is hidden are shown when it opens, in order with the lines traced
  // before and after; the oldest drop off beyond the limit.
  void linesTracedWhileHiddenShowWhenItOpens() {
    NewForm();
    TTracePane& pane = m_form->TracePane();
    const auto* shown = pane.findChild<QPlainTextEdit*>(QStringLiteral("memTrace"));
    QVERIFY(shown != nullptr);
    // TraceLine keeps lines while the pane is hidden, and opening the pane fills memTrace with
    // them.
    pane.TraceLine("hidden 1");
    pane.TraceLine("hidden 2");
    QTest::keyClick(m_form.get(), Qt::Key_T, Qt::ControlModifier);
    QVERIFY(pane.isVisible());
    QCOMPARE(shown->toPlainText(), U("hidden 1\nhidden 2"));
    pane.TraceLine("shown 3");
    QCOMPARE(shown->toPlainText(), U("hidden 1\nhidden 2\nshown 3"));
    QTest::keyClick(m_form.get(), Qt::Key_T, Qt::ControlModifier);
    QVERIFY(!pane.isVisible());
    pane.TraceLine("hidden 4");
    // Text() includes lines traced while hidden after the pane was shown once.
    QCOMPARE(pane.Text(), U("hidden 1\nhidden 2\nshown 3\nhidden 4"));

    pane.ClearText();
    for (int i = 1; i <= TTracePane::kMaxLines + 2; ++i) {
      pane.TraceLine("line " + std::to_string(i));
    }
    const QStringList lines = pane.Text().split(u'\n');
    QCOMPARE(lines.size(), TTracePane::kMaxLines);
    QCOMPARE(lines.first(), U("line 3"));
    QCOMPARE(lines.last(), U("line %1").arg(TTracePane::kMaxLines + 2));
    // Traced while hidden and past the limit. On opening, the widget also holds only kMaxLines
    // blocks and ends in this line.
    pane.TraceLine("after the limit");
    QTest::keyClick(m_form.get(), Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(shown->blockCount(), TTracePane::kMaxLines);
    QCOMPARE(shown->document()->lastBlock().text(), U("after the limit"));
  }

  void copiedClearedAndSavedAsText() {
    NewForm();
    TTracePane& pane = m_form->TracePane();
    // These lines already carry stamps, so Text() returns them as given, joined by newlines with
    // none after the last.
    pane.TraceLine("     1.000 ms COM 3 opening");
    pane.TraceLine("     2.500 ms COM 3 > 7E FF 03 12 01 00 7E");
    const QString text = pane.Text();
    QCOMPARE(text, U("     1.000 ms COM 3 opening\n     2.500 ms COM 3 > 7E FF 03 12 01 00 7E"));

    pane.CopyText();
    QCOMPARE(QApplication::clipboard()->text(), text);

    // The first save starts in the user's documents, the next in the folder of the last.
    QTemporaryDir folder;
    m_savePath = folder.filePath(QStringLiteral("trace.txt"));
    pane.SaveText();
    const QDir documents(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // Where no Documents folder exists, the home folder is expected instead.
    QCOMPARE(m_dialogFolders.back(),
             documents.exists() ? documents.absolutePath() : QDir::homePath());
    pane.SaveText();
    QCOMPARE(m_dialogFolders.back(), QDir(folder.path()).absolutePath());
    QFile saved(m_savePath);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The file holds the text plus a final newline, in this system's line ends. The empty box list
    // shows the save raised no message.
    QCOMPARE(QString::fromUtf8(saved.readAll()), NativeLineEnds(text + QLatin1Char('\n')));
    QVERIFY(m_boxes->Boxes().empty());

    // A folder that does not exist: the user is told, nothing is written.
    m_savePath = folder.filePath(QStringLiteral("missing/trace.txt"));
    // front() is this save's box, since the list was checked empty just before.
    pane.SaveText();
    QVERIFY(QTest::qWaitFor([&] { return !m_boxes->Boxes().empty(); }, kOutcomeTimeoutMs));
    QCOMPARE(m_boxes->Boxes().front().icon, QMessageBox::Critical);
    QVERIFY(m_boxes->Boxes().front().text.contains(m_savePath));

    pane.ClearText();
    // ClearText empties Text() itself, not only the view.
    QCOMPARE(pane.Text(), QString());
  }
};

}  // namespace ethconf::test

QTEST_MAIN(ethconf::test::TMainFormTraceTest)
#include "main_form_trace_test.moc"

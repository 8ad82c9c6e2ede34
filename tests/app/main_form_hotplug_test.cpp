// The port list follows the hardware: with detection on, a COM<n> link added to or removed from
// the port folder, or a simulator started and stopped, rebuilds the list; never while a device
// or file command runs, but as soon as it ends. Such a rebuild never moves the selection to
// another device: the selected port's device going leaves its entry selected, the port panel
// says so, and the device commands fail on it as on any missing port, until it is back. The time
// from a link created to the updated list is measured and printed.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "app/main_form.h"
#include "app/status_panel.h"
#include "app/trace_pane.h"
#include "tests/app/box_answerer.h"
#include "tests/app/status_panel_rule.h"

namespace ethconf::test {

namespace {

// Generous: the watch tells within some tens of milliseconds on an idle machine.
constexpr int kChangeTimeoutMs = 10000;
// How long a change that must not reach the list is given to show up anyway.
constexpr int kQuietMs = 500;
// A whole exchange with the simulator, or a failed open.
constexpr int kCommandTimeoutMs = 30000;

QString U(const char* text) {
  return QString::fromUtf8(text);
}

// The simulator registered in the given runtime folder's port folder, as a user starts it.
class TSimInFolder {
 public:
  TSimInFolder(const QString& runtimeDir, const QStringList& options = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(ETHCONF_SIM_PATH), options);
    QByteArray line;
    for (int i = 0; i < 100 && !line.contains('\n') && m_process.waitForStarted(10000); ++i) {
      if (m_process.waitForReadyRead(100))
        line += m_process.readAllStandardOutput();
    }
    const QString name = QString::fromLocal8Bit(line).section(u' ', 0, 0);
    if (name.startsWith(QStringLiteral("COM")))
      m_entry = QStringLiteral("COM ") + name.mid(3);
  }
  ~TSimInFolder() { Stop(); }
  TSimInFolder(const TSimInFolder&) = delete;
  TSimInFolder& operator=(const TSimInFolder&) = delete;

  // "COM 100"; empty when the simulator did not announce its port.
  QString PortEntry() const { return m_entry; }
  // As a user ends it: the simulator removes its link on the way out.
  void Stop() {
    if (m_process.state() == QProcess::NotRunning)
      return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
      m_process.kill();
      m_process.waitForFinished(5000);
    }
  }

 private:
  QProcess m_process;
  QString m_entry;
};

}  // namespace

class TMainFormHotplugTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> m_runtimeDir;
  std::unique_ptr<QTemporaryDir> m_appDir;
  std::unique_ptr<TMainForm> m_form;
  std::unique_ptr<TBoxAnswerer> m_boxes;
  // What the file dialog does while it is open; without it, the user cancels at once.
  std::function<QString()> m_dialog;

  QComboBox* Ports() { return m_form->findChild<QComboBox*>(QStringLiteral("cbCOMPort")); }
  QString PortPanel() { return m_form->StatusText(TMainForm::kPortPanel); }
  QString PortFolder() const { return m_runtimeDir->filePath(QStringLiteral("ethconf/ports")); }
  // Any character device can stand for a plugged adapter behind a COM<n> link.
  static QString Device() { return QStringLiteral("/dev/null"); }

  bool Listed(const QString& entry) { return Ports()->findText(entry) >= 0; }
  bool WaitListed(const QString& entry, bool listed) {
    return QTest::qWaitFor([&] { return Listed(entry) == listed; }, kChangeTimeoutMs);
  }
  bool WaitPortPanel(const QString& text) {
    return QTest::qWaitFor([&] { return PortPanel() == text; }, kChangeTimeoutMs);
  }
  void Select(const QString& entry) {
    Ports()->setCurrentIndex(Ports()->findText(entry));
    QCOMPARE(Ports()->currentText(), entry);
  }
  QString SelectedTooltip() {
    return Ports()->itemData(Ports()->currentIndex(), Qt::ToolTipRole).toString();
  }
  // Runs a device command as the user does, answering its question with Yes; the text of the
  // box that ends it.
  QString RunCommand(const char* button) {
    m_boxes->Clear();
    m_boxes->Script({QMessageBox::Yes});
    QTest::mouseClick(m_form->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
    const bool asks = QByteArray(button) != "btnReadDevice";
    const std::size_t boxes = asks ? 2 : 1;
    if (!QTest::qWaitFor([&] { return m_boxes->Boxes().size() >= boxes; }, kCommandTimeoutMs))
      return QStringLiteral("<no outcome box>");
    return m_boxes->Boxes().back().text;
  }
  void AddLink(int port) {
    QVERIFY(QFile::link(Device(), PortFolder() + QStringLiteral("/COM%1").arg(port)));
  }
  void RemoveLink(int port) {
    QVERIFY(QFile::remove(PortFolder() + QStringLiteral("/COM%1").arg(port)));
  }

 private slots:
  void init() {
    // The window reads the system's report and watches this test's own port folder.
    m_runtimeDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_runtimeDir->isValid());
    qputenv("XDG_RUNTIME_DIR", m_runtimeDir->path().toLocal8Bit());
    m_appDir = std::make_unique<QTemporaryDir>();
    TMainFormServices services = SystemServices();
    services.RunFileDialog = [this](QFileDialog&) { return m_dialog ? m_dialog() : QString(); };
    services.ExecutablePath = m_appDir->filePath(QStringLiteral("ethconf"));
    m_form = std::make_unique<TMainForm>(nullptr, std::move(services));
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QVERIFY(QDir(PortFolder()).exists());
    m_boxes = std::make_unique<TBoxAnswerer>();
  }

  void cleanup() {
    m_form.reset();
    m_dialog = nullptr;
    m_boxes.reset();
    m_appDir.reset();
    m_runtimeDir.reset();
  }

  void linksAddedAndRemovedRebuildTheList() {
    // Each time from the link created (or removed) to the list showing it, in milliseconds.
    std::vector<qint64> added;
    std::vector<qint64> removed;
    QElapsedTimer clock;
    auto* read = m_form->findChild<QPushButton*>(QStringLiteral("btnReadDevice"));
    // The selected port stays; the one that comes and goes is another.
    AddLink(239);
    QVERIFY(WaitListed(QStringLiteral("COM 239"), true));
    Select(QStringLiteral("COM 239"));
    for (int round = 0; round < 5; ++round) {
      clock.start();
      AddLink(240);
      QVERIFY(WaitListed(QStringLiteral("COM 240"), true));
      added.push_back(clock.nsecsElapsed() / 1000);
      // The rebuild is the drop-down one: the device commands follow the list.
      QVERIFY(read->isEnabled());
      clock.start();
      RemoveLink(240);
      QVERIFY(WaitListed(QStringLiteral("COM 240"), false));
      removed.push_back(clock.nsecsElapsed() / 1000);
      QVERIFY(read->isEnabled());
      QCOMPARE(Ports()->currentText(), QStringLiteral("COM 239"));
    }
    std::sort(added.begin(), added.end());
    std::sort(removed.begin(), removed.end());
    qInfo("link created -> list updated: median %.1f ms, max %.1f ms (5 rounds)",
          static_cast<double>(added[2]) / 1000, static_cast<double>(added.back()) / 1000);
    qInfo("link removed -> list updated: median %.1f ms, max %.1f ms (5 rounds)",
          static_cast<double>(removed[2]) / 1000, static_cast<double>(removed.back()) / 1000);
  }

  void theSelectedPortGoingIsToldInThePortPanelAndStaysSelected() {
    AddLink(41);
    AddLink(42);
    QVERIFY(WaitListed(QStringLiteral("COM 42"), true));
    Select(QStringLiteral("COM 42"));

    RemoveLink(42);
    QVERIFY(WaitPortPanel(U("Port zamknięty. Brak COM 42.")));
    // The rebuild the hardware started keeps the entry selected, telling that its device went.
    QCOMPARE(Ports()->currentText(), QStringLiteral("COM 42"));
    QCOMPARE(SelectedTooltip(), U("Urządzenie portu COM 42 zostało odłączone."));
    QVERIFY(m_form->findChild<QPushButton*>(QStringLiteral("btnReadDevice"))->isEnabled());
    // The note is shown whole, or cut short with the whole of it on the panel's tooltip.
    auto* panel = m_form->findChild<TStatusPanel*>(QStringLiteral("stbStatusPanel4"));
    const QString broken = StatusPanelRuleBroken(*panel);
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
    qInfo("port panel note: drawn as \"%s\" in %d pixels", qPrintable(panel->ShownText()),
          panel->TextWidth());

    // Another port going is no news for the panel, and the selection stays; the selected one
    // coming back is, and its entry names its device again.
    RemoveLink(41);
    QVERIFY(WaitListed(QStringLiteral("COM 41"), false));
    QCOMPARE(PortPanel(), U("Port zamknięty. Brak COM 42."));
    QCOMPARE(Ports()->currentText(), QStringLiteral("COM 42"));
    AddLink(42);
    QVERIFY(WaitPortPanel(U("Port zamknięty.")));
    QCOMPARE(Ports()->currentText(), QStringLiteral("COM 42"));
    QCOMPARE(SelectedTooltip(), Device());
  }

  void theUsersOwnRebuildMovesTheSelectionOffAPortThatWent() {
    AddLink(43);
    AddLink(44);
    QVERIFY(WaitListed(QStringLiteral("COM 44"), true));
    Select(QStringLiteral("COM 44"));
    RemoveLink(44);
    QVERIFY(WaitPortPanel(U("Port zamknięty. Brak COM 44.")));
    QCOMPARE(Ports()->currentText(), QStringLiteral("COM 44"));

    // Opening the list rebuilds it by the usual rule: the entry is gone, the first one selected.
    m_form->cbCOMPortDropDown();
    QVERIFY(!Listed(QStringLiteral("COM 44")));
    QCOMPARE(Ports()->currentIndex(), 0);
    // The panel still tells why the port changed, until the port is back.
    QCOMPARE(PortPanel(), U("Port zamknięty. Brak COM 44."));
    AddLink(44);
    QVERIFY(WaitPortPanel(U("Port zamknięty.")));
    QCOMPARE(Ports()->currentIndex(), 0);
  }

  // Two modules attached; the chosen one is pulled out. Every device command then fails as on a
  // missing port, and none of them reaches the other module. Plugged back, the port works.
  void aCommandOnThePortThatWentFailsWithoutTouchingAnother() {
    TSimInFolder other(m_runtimeDir->path());
    TSimInFolder chosen(m_runtimeDir->path());
    QVERIFY(!other.PortEntry().isEmpty());
    QVERIFY(!chosen.PortEntry().isEmpty());
    QVERIFY(WaitListed(other.PortEntry(), true));
    QVERIFY(WaitListed(chosen.PortEntry(), true));
    QVERIFY(Ports()->findText(other.PortEntry()) < Ports()->findText(chosen.PortEntry()));
    Select(chosen.PortEntry());
    const QString number = chosen.PortEntry().mid(4);

    chosen.Stop();
    QVERIFY(WaitPortPanel(U("Port zamknięty. Brak %1.").arg(chosen.PortEntry())));
    QCOMPARE(Ports()->currentText(), chosen.PortEntry());
    for (const char* button : {"btnReadDevice", "btnWriteDevice", "btnFactorySettings"}) {
      QCOMPARE(RunCommand(button), U("Błąd otwarcia portu!"));
      QCOMPARE(Ports()->currentText(), chosen.PortEntry());
    }
    // The trace names the port of every open, and each was the chosen port's.
    const QStringList lines = m_form->TracePane().Text().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.filter(chosen.PortEntry() + QStringLiteral(" opening")).size(), 3);
    for (const QString& line : lines)
      QVERIFY2(line.contains(chosen.PortEntry() + QLatin1Char(' ')), qPrintable(line));

    TSimInFolder back(m_runtimeDir->path(), {QStringLiteral("--port"), number});
    QCOMPARE(back.PortEntry(), chosen.PortEntry());
    QVERIFY(WaitPortPanel(U("Port zamknięty.")));
    QCOMPARE(RunCommand("btnReadDevice"),
             U("Odczyt konfiguracji z urządzenia zakończony powodzeniem."));
  }

  void detectionOffKeepsTheFixedList() {
    QTest::mouseClick(m_form->findChild<QCheckBox*>(QStringLiteral("chbDetectCOMs")),
                      Qt::LeftButton);
    QCOMPARE(Ports()->count(), 16);
    AddLink(243);
    QTest::qWait(kQuietMs);
    QCOMPARE(Ports()->count(), 16);
    QVERIFY(!Listed(QStringLiteral("COM 243")));
  }

  void aSimulatorStartedAndStoppedComesAndGoes() {
    QElapsedTimer clock;
    clock.start();
    TSimInFolder sim(m_runtimeDir->path());
    QVERIFY(!sim.PortEntry().isEmpty());
    QVERIFY(WaitListed(sim.PortEntry(), true));
    qInfo("simulator started -> listed after %lld ms (its start included)",
          static_cast<long long>(clock.elapsed()));
    // One that is not selected goes from the list; the selected one stays, told as gone.
    TSimInFolder second(m_runtimeDir->path());
    QVERIFY(WaitListed(second.PortEntry(), true));
    Select(sim.PortEntry());
    second.Stop();
    QVERIFY(WaitListed(second.PortEntry(), false));
    sim.Stop();
    QVERIFY(WaitPortPanel(U("Port zamknięty. Brak %1.").arg(sim.PortEntry())));
    QCOMPARE(Ports()->currentText(), sim.PortEntry());
  }

  void noRebuildWhileADeviceCommandRuns() {
    // A slow module keeps the read running long enough to plug something in meanwhile.
    TSimInFolder sim(m_runtimeDir->path(),
                     {QStringLiteral("--turnaround-ms"), QStringLiteral("150")});
    QVERIFY(WaitListed(sim.PortEntry(), true));
    Ports()->setCurrentIndex(Ports()->findText(sim.PortEntry()));
    const QStringList before = [&] {
      QStringList texts;
      for (int i = 0; i < Ports()->count(); ++i)
        texts << Ports()->itemText(i);
      return texts;
    }();
    QTest::mouseClick(m_form->findChild<QPushButton*>(QStringLiteral("btnReadDevice")),
                      Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return m_form->DeviceCommandRunning(); }, kChangeTimeoutMs));
    AddLink(244);
    bool changedWhileRunning = false;
    QVERIFY(QTest::qWaitFor(
        [&] {
          changedWhileRunning = changedWhileRunning || (m_form->DeviceCommandRunning() &&
                                                        Listed(QStringLiteral("COM 244")));
          return !m_form->DeviceCommandRunning();
        },
        30000));
    QVERIFY(!changedWhileRunning);
    QVERIFY(QTest::qWaitFor(
        [&] {
          return !m_boxes->Boxes().empty() &&
                 m_boxes->Boxes().front().text ==
                     U("Odczyt konfiguracji z urządzenia zakończony powodzeniem.");
        },
        kChangeTimeoutMs));
    // After the read the deferred rebuild brings the new port in, the selection kept.
    QVERIFY(WaitListed(QStringLiteral("COM 244"), true));
    QCOMPARE(Ports()->currentText(), sim.PortEntry());
    QVERIFY(before.size() + 1 == Ports()->count());
  }

  void aChangeDuringAFileDialogIsFollowedAsTheDialogCloses() {
    bool listedWhileOpen = false;
    m_dialog = [&] {
      AddLink(245);
      // The watch tells the window meanwhile; the list waits for the command.
      if (!QTest::qWaitFor([&] { return m_form->PortsChangeDeferred(); }, kChangeTimeoutMs))
        return QString();
      listedWhileOpen = Listed(QStringLiteral("COM 245"));
      return QString();
    };
    QTest::mouseClick(m_form->findChild<QPushButton*>(QStringLiteral("btnLoadFile")),
                      Qt::LeftButton);
    QVERIFY(!listedWhileOpen);
    // The command's end brings the list up to date at once, not at some later look.
    QVERIFY(!m_form->PortsChangeDeferred());
    QVERIFY(Listed(QStringLiteral("COM 245")));
  }
};

}  // namespace ethconf::test

QTEST_MAIN(ethconf::test::TMainFormHotplugTest)
#include "main_form_hotplug_test.moc"

// The port list follows the hardware: with detection on, a COM<n> link added to or removed from
// the port folder, or a simulator started and stopped, rebuilds the list as opening it would;
// never while a device command runs; and the port panel says when the selected port's device
// has gone. The time from a link created to the updated list is measured and printed.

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
#include <memory>
#include <vector>

#include "app/main_form.h"
#include "tests/app/box_answerer.h"

namespace ethconf::test {

namespace {

// Generous: the watch tells within some tens of milliseconds on an idle machine.
constexpr int kChangeTimeoutMs = 10000;
// How long a change that must not reach the list is given to show up anyway.
constexpr int kQuietMs = 500;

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

  QComboBox* Ports() { return m_form->findChild<QComboBox*>(QStringLiteral("cbCOMPort")); }
  QString PortPanel() { return m_form->StatusText(TMainForm::kPortPanel); }
  QString PortFolder() const { return m_runtimeDir->filePath(QStringLiteral("ethconf/ports")); }
  // Any character device can stand for a plugged adapter behind a COM<n> link.
  static QString Device() { return QStringLiteral("/dev/null"); }

  bool Listed(const QString& entry) { return Ports()->findText(entry) >= 0; }
  bool WaitListed(const QString& entry, bool listed) {
    return QTest::qWaitFor([&] { return Listed(entry) == listed; }, kChangeTimeoutMs);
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
    services.RunFileDialog = [](QFileDialog&) { return QString(); };
    services.ExecutablePath = m_appDir->filePath(QStringLiteral("ethconf"));
    m_form = std::make_unique<TMainForm>(nullptr, std::move(services));
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QVERIFY(QDir(PortFolder()).exists());
    m_boxes = std::make_unique<TBoxAnswerer>();
  }

  void cleanup() {
    m_form.reset();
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
      QCOMPARE(read->isEnabled(), Ports()->currentIndex() >= 0);
    }
    std::sort(added.begin(), added.end());
    std::sort(removed.begin(), removed.end());
    qInfo("link created -> list updated: median %.1f ms, max %.1f ms (5 rounds)",
          static_cast<double>(added[2]) / 1000, static_cast<double>(added.back()) / 1000);
    qInfo("link removed -> list updated: median %.1f ms, max %.1f ms (5 rounds)",
          static_cast<double>(removed[2]) / 1000, static_cast<double>(removed.back()) / 1000);
  }

  void theSelectedPortGoingIsToldInThePortPanel() {
    AddLink(41);
    AddLink(42);
    QVERIFY(WaitListed(QStringLiteral("COM 42"), true));
    Ports()->setCurrentIndex(Ports()->findText(QStringLiteral("COM 42")));

    RemoveLink(42);
    QVERIFY(WaitListed(QStringLiteral("COM 42"), false));
    QCOMPARE(PortPanel(), U("Port zamknięty. Brak COM 42."));
    // The note fits the part of the last panel that the window shows (for ports below 100; the
    // tooltip tells the whole).
    auto* panel = m_form->findChild<QLabel*>(QStringLiteral("stbStatusPanel4"));
    const int shown = m_form->width() - panel->mapTo(m_form.get(), QPoint(0, 0)).x();
    const int needed = panel->fontMetrics().horizontalAdvance(panel->text()) + panel->indent() +
                       2 * panel->frameWidth();
    qInfo("port panel note: %d of %d pixels", needed, shown);
    QVERIFY(needed <= shown);
    // The selection moved as a rebuild moves it: to the first entry.
    QCOMPARE(Ports()->currentIndex(), 0);

    // Another port going is no news for the panel; the selected one coming back is.
    RemoveLink(41);
    QVERIFY(WaitListed(QStringLiteral("COM 41"), false));
    QCOMPARE(PortPanel(), U("Port zamknięty. Brak COM 42."));
    AddLink(42);
    QVERIFY(WaitListed(QStringLiteral("COM 42"), true));
    QCOMPARE(PortPanel(), U("Port zamknięty."));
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
    Ports()->setCurrentIndex(Ports()->findText(sim.PortEntry()));
    sim.Stop();
    QVERIFY(WaitListed(sim.PortEntry(), false));
    QCOMPARE(PortPanel(), U("Port zamknięty. Brak %1.").arg(sim.PortEntry()));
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
};

}  // namespace ethconf::test

QTEST_MAIN(ethconf::test::TMainFormHotplugTest)
#include "main_form_hotplug_test.moc"

// The window on Windows hears ports come and go through WM_DEVICECHANGE: the message, sent to
// the watch's own window as the system would send it, rebuilds the port list from the registry's
// report.

#include <windows.h>
// dbt.h needs the types of windows.h.
#include <dbt.h>

#include <QComboBox>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/main_form.h"
#include "app/main_form_services.h"

namespace ethconf::test {

class TMainFormDeviceChangeTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> m_appDir;
  std::unique_ptr<TMainForm> m_form;
  TPortReport m_report;
  int m_reads = 0;

  QComboBox* Ports() { return m_form->findChild<QComboBox*>(QStringLiteral("cbCOMPort")); }

  // Sends the message to the watch's window as the system does; the window is made on the
  // watch's own thread. Arrivals and removals carry a pointer to the device's description, so
  // they can only be sent, never posted.
  static bool SendDeviceChange(WPARAM event) {
    HWND watch = nullptr;
    (void)QTest::qWaitFor([&] {
      watch = ::FindWindowExW(HWND_MESSAGE, nullptr, L"ethconf.PortWatch", nullptr);
      return watch != nullptr;
    });
    DEV_BROADCAST_DEVICEINTERFACE_W device{};
    device.dbcc_size = sizeof device;
    device.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    DWORD_PTR result = 0;
    return watch != nullptr &&
           ::SendMessageTimeoutW(watch, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&device),
                                 SMTO_BLOCK, 5000, &result) != 0;
  }

 private slots:
  void init() {
    m_report = TPortReport{true, {TPortReportValue{"\\Device\\Serial0", "COM3", true}}};
    m_reads = 0;
    m_appDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_appDir->isValid());
    TMainFormServices services = SystemServices();
    services.ReadPortReport = [this] {
      ++m_reads;
      return m_report;
    };
    services.RunFileDialog = [](QFileDialog&) { return QString(); };
    services.ExecutablePath = m_appDir->filePath(QStringLiteral("ethconf.exe"));
    m_form = std::make_unique<TMainForm>(nullptr, std::move(services));
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
  }

  void cleanup() {
    m_form.reset();
    m_appDir.reset();
  }

  void arrivalAndRemovalRebuildTheList_data() {
    QTest::addColumn<int>("event");
    QTest::newRow("DBT_DEVICEARRIVAL") << int{DBT_DEVICEARRIVAL};
    QTest::newRow("DBT_DEVICEREMOVECOMPLETE") << int{DBT_DEVICEREMOVECOMPLETE};
    QTest::newRow("DBT_DEVNODES_CHANGED") << int{DBT_DEVNODES_CHANGED};
  }

  void arrivalAndRemovalRebuildTheList() {
    QFETCH(int, event);
    QCOMPARE(Ports()->findText(QStringLiteral("COM 3")), 0);
    QVERIFY(Ports()->findText(QStringLiteral("COM 9")) < 0);
    m_report.Values.push_back(TPortReportValue{"\\Device\\Serial1", "COM9", true});
    QVERIFY(SendDeviceChange(static_cast<WPARAM>(event)));
    QTRY_VERIFY(Ports()->findText(QStringLiteral("COM 9")) >= 0);
  }

  // Other device events (a volume, a configuration query) leave the list as it is.
  void otherEventsLeaveTheListAlone() {
    const int reads = m_reads;
    m_report.Values.push_back(TPortReportValue{"\\Device\\Serial1", "COM9", true});
    QVERIFY(SendDeviceChange(DBT_QUERYCHANGECONFIG));
    QTest::qWait(300);
    QCOMPARE(m_reads, reads);
    QVERIFY(Ports()->findText(QStringLiteral("COM 9")) < 0);
  }
};

}  // namespace ethconf::test

QTEST_MAIN(ethconf::test::TMainFormDeviceChangeTest)

#include "main_form_devicechange_test.moc"

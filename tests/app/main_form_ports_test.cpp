// The port list and the settings file on a real window: start-up reads the settings and builds
// the list once, the user's drop-down and picks rebuild it from a fake port report, and closing
// writes the settings beside a fake executable.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/guarded_application.h"
#include "app/main_form.h"
#include "serial/port_discovery.h"
#include "tests/app/box_answerer.h"
#include "tests/app/read_only_folder.h"
#include "tools/sim/ser2net_server.h"

namespace ethconf::test {

namespace {

template <class T = QWidget>
T* Child(const QWidget& form, const char* name) {
  T* child = form.findChild<T*>(QString::fromLatin1(name));
  if (child == nullptr)
    qFatal("the window has no control %s", name);
  return child;
}

QStringList Entries(const QWidget& form) {
  auto* list = Child<QComboBox>(form, "cbCOMPort");
  QStringList texts;
  for (int i = 0; i < list->count(); ++i)
    texts << list->itemText(i);
  return texts;
}

QString Selected(const QWidget& form) {
  auto* list = Child<QComboBox>(form, "cbCOMPort");
  return list->currentIndex() < 0 ? QStringLiteral("<none>") : list->currentText();
}

bool DeviceButtonsEnabled(const QWidget& form) {
  return Child<QPushButton>(form, "btnReadDevice")->isEnabled() &&
         Child<QPushButton>(form, "btnWriteDevice")->isEnabled() &&
         Child<QPushButton>(form, "btnFactorySettings")->isEnabled();
}

bool DeviceButtonsDisabled(const QWidget& form) {
  return !Child<QPushButton>(form, "btnReadDevice")->isEnabled() &&
         !Child<QPushButton>(form, "btnWriteDevice")->isEnabled() &&
         !Child<QPushButton>(form, "btnFactorySettings")->isEnabled();
}

// A Telnet server on the loopback address that takes one connection and refuses the COM port
// option at once, so an open through it fails quickly and shows that it was tried.
class TRefusingServer {
 public:
  TRefusingServer() : m_thread([this] { Serve(); }) {}
  ~TRefusingServer() {
    m_stop = true;
    m_thread.join();
  }
  std::uint16_t Port() const { return m_listener.Port(); }
  bool Accepted() const { return m_accepted; }

 private:
  void Serve() {
    pollfd waiting{m_listener.Fd(), POLLIN, 0};
    while (!m_stop && ::poll(&waiting, 1, 50) == 0) {
    }
    if (m_stop)
      return;
    const int client = ::accept(m_listener.Fd(), nullptr, nullptr);
    m_accepted = client >= 0;
    const unsigned char refusal[] = {0xFF, 0xFE, 44};  // IAC DONT COM-PORT-OPTION
    if (client >= 0 && ::write(client, refusal, sizeof refusal) == sizeof refusal) {
      pollfd open{client, POLLIN, 0};
      char drop[256];
      while (!m_stop && (::poll(&open, 1, 50) == 0 || ::read(client, drop, sizeof drop) > 0)) {
      }
    }
    if (client >= 0)
      ::close(client);
  }

  const sim::TLoopbackListener m_listener;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_accepted{false};
  std::thread m_thread;
};

QStringList FixedEntries() {
  QStringList texts;
  for (int n = 1; n <= 16; ++n)
    texts << QStringLiteral("COM %1").arg(n);
  return texts;
}

}  // namespace

class MainFormPortsTest : public QObject {
  Q_OBJECT

 private:
  // The system's report as the window's next rebuild reads it.
  TPortReport m_report;
  int m_reads = 0;
  // The ports whose device this user may open; all of them when empty.
  std::set<std::uint16_t> m_openable;
  std::vector<std::uint16_t> m_openChecks;
  std::unique_ptr<QTemporaryDir> m_folder;

  void SetReport(const std::vector<const char*>& data) {
    m_report = {true, {}};
    int index = 0;
    for (const char* text : data) {
      m_report.Values.push_back({"/dev/fake" + std::to_string(index++), text, true});
    }
  }

  QString SettingsFile() const { return m_folder->filePath(QStringLiteral("ethconf.ini")); }

  void WriteSettings(const QByteArray& text) const {
    QFile file(SettingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  QByteArray Settings() const {
    QFile file(SettingsFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
  }

  std::unique_ptr<TMainForm> NewForm() {
    TMainFormServices services = SystemServices();
    services.ReadPortReport = [this] {
      ++m_reads;
      return m_report;
    };
    services.MayOpenPort = [this](std::uint16_t port) {
      m_openChecks.push_back(port);
      return m_openable.empty() || m_openable.contains(port);
    };
    services.RunFileDialog = [](QFileDialog&) { return QString(); };
    services.ExecutablePath = m_folder->filePath(QStringLiteral("ethconf"));
    // No hot-plug watch: the simulators of tests running beside these add and remove port
    // links, and each rebuild it caused would read the report again. The watch has tests of
    // its own.
    services.WatchPorts = nullptr;
    return std::make_unique<TMainForm>(nullptr, std::move(services));
  }

 private slots:
  void init() {
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_reads = 0;
    m_openable.clear();
    m_openChecks.clear();
    SetReport({"COM3", "COM7"});
  }

  void firstRunBuildsTheListOnceAndClosingWritesOnlyComPort() {
    auto form = NewForm();
    // One rebuild, and the drop-down handling that a changed list runs, which finds no change.
    QCOMPARE(m_reads, 2);
    QCOMPARE(Entries(*form), (QStringList{"COM 3", "COM 7"}));
    QCOMPARE(Selected(*form), QStringLiteral("COM 3"));
    QVERIFY(DeviceButtonsEnabled(*form));
    QVERIFY(Child<QCheckBox>(*form, "chbDetectCOMs")->isChecked());
    QCOMPARE(form->StatusText(TMainForm::kPortPanel), QStringLiteral("Port zamknięty."));
    QCOMPARE(form->AppPath, m_folder->path() + QLatin1Char('/'));
    QCOMPARE(form->AppName, QStringLiteral("ethconf"));
    QCOMPARE(form->SettingsPath(), SettingsFile());
    QCOMPARE(Settings(), QByteArray("<no file>"));

    form->close();
    QCOMPARE(Settings(), QByteArray("[Main]\nComPort='COM 3'\n"));
    QVERIFY(!QFile::exists(m_folder->filePath(QStringLiteral("ethconf"))));
  }

  // A start without a chosen port selects the first port this user may open: not a COM 1 that
  // the system keeps to itself. With none to open it selects as a rebuild does; a chosen port
  // is selected whether it may be opened or not.
  void aStartWithoutAChosenPortSelectsTheFirstPortTheUserMayOpen() {
    struct TCase {
      const char* settings;  // nullptr: no settings file
      std::vector<const char*> report;
      std::set<std::uint16_t> openable;  // {0}: none
      const char* selected;
    };
    const TCase cases[] = {
        {nullptr, {"COM1", "COM3", "COM7"}, {3, 7}, "COM 3"},
        {nullptr, {"COM1", "COM3", "COM7"}, {7}, "COM 7"},
        {nullptr, {"COM1", "COM3", "COM7"}, {1, 7}, "COM 1"},
        {nullptr, {"COM1", "COM3", "COM7"}, {0}, "COM 1"},
        {nullptr, {"COM3", "COM7"}, {0}, "COM 3"},
        {nullptr, {"COM0", "COM70000", "COM9"}, {9}, "COM 9"},
        {"[Main]\nWithDebug=1\n", {"COM1", "COM3"}, {3}, "COM 3"},
        {"[Main]\nDetectCOM=0\n", {}, {4, 12}, "COM 4"},
        {"[Main]\nComPort='COM 1'\n", {"COM1", "COM3"}, {3}, "COM 1"},
        {"[Main]\nComPort=''\n", {"COM1", "COM3"}, {3}, "COM 1"},
    };
    for (const TCase& c : cases) {
      QFile::remove(SettingsFile());
      if (c.settings != nullptr)
        WriteSettings(c.settings);
      SetReport(c.report);
      m_openable = c.openable;
      m_openChecks.clear();
      auto form = NewForm();
      const QByteArray which = QByteArray(c.settings ? c.settings : "no file") + " " +
                               Entries(*form).join(u',').toUtf8();
      QVERIFY2(Selected(*form) == QString::fromLatin1(c.selected),
               qPrintable(which + " -> " + Selected(*form)));
      QCOMPARE(DeviceButtonsEnabled(*form), Child<QCheckBox>(*form, "chbDetectCOMs")->isChecked());
      if (c.settings != nullptr && QByteArray(c.settings).contains("ComPort"))
        QVERIFY2(m_openChecks.empty(), which.constData());
    }
    // Only the first start's choice: the list's later rebuilds follow their own rule.
    QFile::remove(SettingsFile());
    SetReport({"COM1", "COM3"});
    m_openable = {3};
    auto form = NewForm();
    QCOMPARE(Selected(*form), QStringLiteral("COM 3"));
    SetReport({"COM1", "COM5"});
    m_openChecks.clear();
    form->cbCOMPortDropDown();
    QCOMPARE(Selected(*form), QStringLiteral("COM 1"));
    QVERIFY(m_openChecks.empty());
  }

  // An installed program's folder takes no files: the settings live in the user's folder, by the
  // same rules, and a portable copy's settings beside it are not looked at.
  void aReadOnlyProgramFolderKeepsTheSettingsInTheUsersConfigurationFolder() {
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QByteArray oldHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", oldHome); });
    WriteSettings("[Main]\nComPort='COM 7'\n");
    const QString userFile = home.filePath(QStringLiteral("ethconf/ethconf.ini"));
    const TReadOnlyFolder locked(m_folder->path());
    if (!locked.IsReadOnly())
      QSKIP("cannot make a folder read-only here");

    auto form = NewForm();
    QCOMPARE(form->SettingsPath(), userFile);
    QCOMPARE(Selected(*form), QStringLiteral("COM 3"));
    Child<QCheckBox>(*form, "chbDetectCOMs")->click();
    form->close();
    QFile written(userFile);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("[Main]\nComPort='COM 3'\nDetectCOM=0\n"));

    auto next = NewForm();
    QVERIFY(!Child<QCheckBox>(*next, "chbDetectCOMs")->isChecked());
    QCOMPARE(m_reads, 2);  // the first window's rebuild only
    QCOMPARE(Settings(), QByteArray("[Main]\nComPort='COM 7'\n"));
  }

  void entriesNameTheirDevices() {
    auto form = NewForm();
    auto* list = Child<QComboBox>(*form, "cbCOMPort");
    QCOMPARE(list->itemData(0, Qt::ToolTipRole).toString(), QStringLiteral("/dev/fake0"));
    QCOMPARE(list->itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("/dev/fake1"));
  }

  void detectComFalseStartsWithTheFixedListAndDisabledButtons() {
    WriteSettings("[Main]\nComPort='COM 12'\nDetectCOM=False\nWithDebug=1\n");
    auto form = NewForm();
    QCOMPARE(m_reads, 0);
    QVERIFY(!Child<QCheckBox>(*form, "chbDetectCOMs")->isChecked());
    QCOMPARE(Entries(*form), FixedEntries());
    QCOMPARE(Selected(*form), QStringLiteral("COM 12"));
    QVERIFY(DeviceButtonsDisabled(*form));
    QVERIFY(form->WithDebug);

    form->cbCOMPortDropDown();
    QVERIFY(DeviceButtonsEnabled(*form));
    QCOMPARE(Selected(*form), QStringLiteral("COM 12"));
    QCOMPARE(m_reads, 0);

    form->close();
    QCOMPARE(Settings(), QByteArray("[Main]\nComPort='COM 12'\nDetectCOM=0\nWithDebug=1\n"));
  }

  void detectComThatIsNoFalseKeepsDetectionAndClosingRemovesIt() {
    for (const QByteArray value : {"1", "True", "yes", ""}) {
      WriteSettings("[Main]\nDetectCOM=" + value + "\nComPort='COM 7'\n[Other]\nDetectCOM=0\n");
      m_reads = 0;
      auto form = NewForm();
      QVERIFY2(Child<QCheckBox>(*form, "chbDetectCOMs")->isChecked(), value.constData());
      QCOMPARE(m_reads, 2);
      QCOMPARE(Selected(*form), QStringLiteral("COM 7"));
      form->close();
      QCOMPARE(Settings(), QByteArray("[Main]\nComPort='COM 7'\n[Other]\nDetectCOM=0\n"));
    }
  }

  void comPortNotBeginningWithComBlankSelectsCom1() {
    for (const QByteArray value : {"COM3", "com 3", "", "''"}) {
      WriteSettings("[Main]\nDetectCOM=0\nComPort=" + value + "\n");
      auto form = NewForm();
      QCOMPARE(Selected(*form), QStringLiteral("COM 1"));
    }
    SetReport({"COM2", "COM3"});
    WriteSettings("[Main]\nComPort=com 3\n");
    auto form = NewForm();
    // COM 1 is not in the list: the selection stays where the rebuild put it.
    QCOMPARE(Selected(*form), QStringLiteral("COM 2"));
  }

  void closingWithNothingSelectedWritesTwoQuotes() {
    SetReport({"CNCA0"});
    auto form = NewForm();
    QVERIFY(Entries(*form).isEmpty());
    QCOMPARE(Selected(*form), QStringLiteral("<none>"));
    QVERIFY(DeviceButtonsDisabled(*form));
    form->close();
    QCOMPARE(Settings(), QByteArray("[Main]\nComPort=''\n"));

    SetReport({"COM1", "COM4"});
    auto next = NewForm();
    QCOMPARE(Selected(*next), QStringLiteral("COM 1"));
  }

  void aSettingsFileThatCannotBeWrittenIsIgnoredAtClose() {
    QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("ethconf.ini")));
    auto form = NewForm();
    form->close();
    QVERIFY(QFileInfo(SettingsFile()).isDir());
  }

  void rebuildsKeepOrMoveTheSelection() {
    SetReport({"COM5", "COM9"});
    auto form = NewForm();
    auto* list = Child<QComboBox>(*form, "cbCOMPort");
    list->setCurrentIndex(1);

    SetReport({"COM2", "COM9", "COM10"});
    form->cbCOMPortDropDown();
    QCOMPARE(Entries(*form), (QStringList{"COM 2", "COM 9", "COM 10"}));
    QCOMPARE(Selected(*form), QStringLiteral("COM 9"));

    SetReport({"COM4", "COM10"});
    form->cbCOMPortChange();
    QCOMPARE(Selected(*form), QStringLiteral("COM 4"));

    const int reads = m_reads;
    form->cbCOMPortDropDown();
    QCOMPARE(m_reads, reads + 1);
    // An unchanged list keeps everything.
    QCOMPARE(Selected(*form), QStringLiteral("COM 4"));

    SetReport({"CNCB0"});
    form->cbCOMPortDropDown();
    QVERIFY(Entries(*form).isEmpty());
    QVERIFY(DeviceButtonsDisabled(*form));
    QCOMPARE(form->SelectedPortNumber(), -1);
  }

  void untickingDetectionSwitchesToTheFixedListAndLeavesTheButtons() {
    SetReport({"COM7", "COM40"});
    auto form = NewForm();
    Child<QComboBox>(*form, "cbCOMPort")->setCurrentIndex(1);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    auto* detect = Child<QCheckBox>(*form, "chbDetectCOMs");

    QTest::mouseClick(detect, Qt::LeftButton, {}, QPoint(5, detect->height() / 2));
    QVERIFY(!detect->isChecked());
    QCOMPARE(Entries(*form), FixedEntries());
    QCOMPARE(Selected(*form), QStringLiteral("COM 1"));
    QVERIFY(DeviceButtonsEnabled(*form));

    Child<QComboBox>(*form, "cbCOMPort")->setCurrentIndex(6);
    QTest::mouseClick(detect, Qt::LeftButton, {}, QPoint(5, detect->height() / 2));
    QVERIFY(detect->isChecked());
    QCOMPARE(Entries(*form), (QStringList{"COM 7", "COM 40"}));
    QCOMPARE(Selected(*form), QStringLiteral("COM 7"));
  }

  void anInvalidReportValueReachesTheApplicationWideHandler() {
    auto form = NewForm();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    m_report.Values.push_back({"\\Device\\Odd", "", false});
    TBoxAnswerer boxes;

    // The user opens the list: the error escapes the drop-down handler to the application.
    auto* list = Child<QComboBox>(*form, "cbCOMPort");
    QTest::mouseClick(list, Qt::LeftButton);
    QTRY_COMPARE(boxes.Boxes().size(), std::size_t{1});
    QCOMPARE(boxes.Boxes().front().text, QStringLiteral("Invalid data type for '\\Device\\Odd'"));
    QCOMPARE(boxes.Boxes().front().icon, QMessageBox::Critical);
    QCOMPARE(Entries(*form), (QStringList{"COM 3", "COM 7"}));
    QCOMPARE(Selected(*form), QStringLiteral("COM 3"));
    list->hidePopup();
  }

  void networkPortsOfTheSettingsJoinTheListAndOpenTheirServer() {
    TRefusingServer server;
    const QByteArray url = "rfc2217://127.0.0.1:" + QByteArray::number(server.Port());
    const QByteArray text =
        "[Ports]\nCOM 120=" + url +
        "\ncom7 = tcp://[::1]:2000\nCOM 9=not a port\n[Main]\nComPort='COM 120'\n";
    WriteSettings(text);
    auto form = NewForm();
    auto* list = Child<QComboBox>(*form, "cbCOMPort");
    // COM 7 of the system's report gives way to the network port of that number.
    QCOMPARE(Entries(*form), (QStringList{"COM 3", "COM 7", "COM 120"}));
    QCOMPARE(Selected(*form), QStringLiteral("COM 120"));
    QCOMPARE(list->itemData(0, Qt::ToolTipRole).toString(), QStringLiteral("/dev/fake0"));
    QCOMPARE(list->itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("tcp://[::1]:2000"));
    QCOMPARE(list->itemData(2, Qt::ToolTipRole).toString(), QString::fromLatin1(url));

    TBoxAnswerer boxes;
    form->btnReadDeviceClick();
    QTRY_COMPARE(boxes.Boxes().size(), std::size_t{1});
    QCOMPARE(boxes.Boxes().front().text, QStringLiteral("Błąd otwarcia portu!"));
    QVERIFY(server.Accepted());

    // Detection off: the fixed list, with the network ports joined in.
    Child<QCheckBox>(*form, "chbDetectCOMs")->click();
    QStringList fixed = FixedEntries();
    fixed << QStringLiteral("COM 120");
    QCOMPARE(Entries(*form), fixed);
    QCOMPARE(list->itemData(6, Qt::ToolTipRole).toString(), QStringLiteral("tcp://[::1]:2000"));

    // The window never writes the section.
    Child<QCheckBox>(*form, "chbDetectCOMs")->click();
    form->close();
    QCOMPARE(Settings(), text);
  }

  void selectedPortNumberOfTheEntries() {
    SetReport({"COM16", "COM0", "COM-3", "COM70000", "COM$11"});
    auto form = NewForm();
    auto* list = Child<QComboBox>(*form, "cbCOMPort");
    QCOMPARE(Entries(*form), (QStringList{"COM -3", "COM 0", "COM 16", "COM 17", "COM 70000"}));
    const int expected[] = {-1, -1, 16, 17, -1};
    for (int i = 0; i < 5; ++i) {
      list->setCurrentIndex(i);
      QCOMPARE(form->SelectedPortNumber(), expected[i]);
    }
  }
};

}  // namespace ethconf::test

int main(int argc, char** argv) {
  // The application-wide error handler is part of what is tested.
  ethconf::TGuardedApplication app(argc, argv);
  ethconf::test::MainFormPortsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "main_form_ports_test.moc"

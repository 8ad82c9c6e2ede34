// Opening the port of a device command on a real window: the window keeps painting while a
// network port keeps the open waiting, closing the window calls the open off, and the
// "Błąd otwarcia portu!" box tells below its text why the port did not open.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/guarded_application.h"
#include "app/main_form.h"
#include "serial/port_discovery.h"
#include "tests/app/box_answerer.h"
#include "tests/app/paint_counter.h"
#include "tests/app/read_only_folder.h"
#include "tools/sim/ser2net_server.h"

namespace ethconf::test {

namespace {

// A server on the loopback address that never answers the Telnet negotiation: the system takes
// the connection into its backlog and nobody accepts it, so an open through it waits until the
// negotiation's limit (3 s) passes.
constexpr int kSilentOpenMs = 3000;

QString U(const char* text) {
  return QString::fromUtf8(text);
}

// The terminal side of a pseudo-terminal, held with the whole-file lock another program takes.
class TLockedTerminal {
 public:
  TLockedTerminal() {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
      return;
    m_path = QString::fromLocal8Bit(::ptsname(m_master));
    m_slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY);
    m_locked = m_slave >= 0 && ::flock(m_slave, LOCK_EX | LOCK_NB) == 0;
  }
  ~TLockedTerminal() {
    if (m_slave >= 0)
      ::close(m_slave);
    if (m_master >= 0)
      ::close(m_master);
  }
  bool Locked() const { return m_locked; }
  QString Path() const { return m_path; }

 private:
  int m_master = -1;
  int m_slave = -1;
  bool m_locked = false;
  QString m_path;
};

// A pseudo-terminal whose device side a port opens, and whose other side the test writes to.
class TTerminalPair {
 public:
  TTerminalPair() {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0)
      m_path = QString::fromLocal8Bit(::ptsname(m_master));
  }
  ~TTerminalPair() {
    if (m_master >= 0)
      ::close(m_master);
  }
  QString Path() const { return m_path; }
  void Send(const QByteArray& bytes) const {
    [[maybe_unused]] const ssize_t written = ::write(m_master, bytes.constData(), bytes.size());
  }

 private:
  int m_master = -1;
  QString m_path;
};

// A file this user may not open for writing: without permissions, and for the superuser, whom
// permissions do not stop, immutable.
class TForbiddenFile {
 public:
  explicit TForbiddenFile(const QString& path) : m_path(path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
      return;
    file.close();
    ::chmod(QFile::encodeName(path).constData(), 0);
    if (::access(QFile::encodeName(path).constData(), W_OK) == 0)
      m_immutable = SetImmutable(path, true);
  }
  ~TForbiddenFile() {
    if (m_immutable)
      SetImmutable(m_path, false);
  }
  bool Forbidden() const { return ::access(QFile::encodeName(m_path).constData(), W_OK) != 0; }

 private:
  QString m_path;
  bool m_immutable = false;
};

}  // namespace

class MainFormOpenTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> m_appDir;
  std::unique_ptr<QTemporaryDir> m_runtimeDir;
  QByteArray m_savedRuntimeDir;
  TPortReport m_report;

  QString PortFolder() const { return m_runtimeDir->filePath(QStringLiteral("ethconf/ports")); }

  // A window whose settings file holds text; the system reports the serial ports named.
  std::unique_ptr<TMainForm> NewForm(const QByteArray& settings, const QStringList& reported,
                                     std::chrono::milliseconds stallLimit = kStallLimit) {
    QFile file(m_appDir->filePath(QStringLiteral("ethconf.ini")));
    if (!file.open(QIODevice::WriteOnly))
      qFatal("cannot write the settings file");
    file.write(settings);
    file.close();
    m_report = {true, {}};
    for (const QString& entry : reported)
      m_report.Values.push_back({"/dev/fake", entry.toStdString(), true});
    TMainFormServices services = SystemServices();
    services.ReadPortReport = [this] { return m_report; };
    services.MayOpenPort = [](std::uint16_t) { return true; };
    services.RunFileDialog = [](QFileDialog&) { return QString(); };
    services.ExecutablePath = m_appDir->filePath(QStringLiteral("ethconf"));
    services.WatchPorts = nullptr;
    services.StallLimit = stallLimit;
    auto form = std::make_unique<TMainForm>(nullptr, std::move(services));
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
      qFatal("the window was not shown");
    return form;
  }

  // The settings of a window whose COM 120 is the network port url, selected.
  static QByteArray NetworkSettings(const QByteArray& url) {
    return "[Ports]\nCOM 120=" + url + "\n[Main]\nComPort='COM 120'\n";
  }

  static QByteArray SilentServerUrl(const sim::TLoopbackListener& server) {
    return "rfc2217://127.0.0.1:" + QByteArray::number(server.Port());
  }

 private slots:
  void init() {
    m_appDir = std::make_unique<QTemporaryDir>();
    m_runtimeDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_appDir->isValid() && m_runtimeDir->isValid());
    m_savedRuntimeDir = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", m_runtimeDir->path().toLocal8Bit());
  }

  void cleanup() {
    qputenv("XDG_RUNTIME_DIR", m_savedRuntimeDir);
    m_runtimeDir.reset();
    m_appDir.reset();
    const bool cursorLeft = QGuiApplication::overrideCursor() != nullptr;
    while (QGuiApplication::overrideCursor() != nullptr)
      QGuiApplication::restoreOverrideCursor();
    QVERIFY(!cursorLeft);
  }

  // The main thread's timers fire and the window is painted again while a network port keeps
  // the open waiting; the order of the command stays: "Łączenie..." while it opens, then the
  // failure with the panel closed and the cursor restored.
  void theWindowKeepsPaintingWhileANetworkPortOpens() {
    const sim::TLoopbackListener server;
    auto form = NewForm(NetworkSettings(SilentServerUrl(server)), {});
    TBoxAnswerer boxes;
    auto* panel = form->findChild<QLabel*>(QStringLiteral("stbStatusPanel4"));
    QVERIFY(panel != nullptr);
    TPaintCounter paints(*panel);
    int ticks = 0;
    int connectingTicks = 0;
    int paintsAsked = -1;
    QTimer ticker;
    ticker.setInterval(50);
    connect(&ticker, &QTimer::timeout, [&] {
      ++ticks;
      if (form->StatusText(TMainForm::kPortPanel) == U("Łączenie...")) {
        ++connectingTicks;
        if (paintsAsked < 0)
          paintsAsked = paints.Count();
        panel->update();
      }
    });
    ticker.start();
    QElapsedTimer clock;
    clock.start();
    form->btnReadDeviceClick();
    const qint64 took = clock.elapsed();
    ticker.stop();

    // The command returned once the server's silence had ended the open.
    QVERIFY2(took >= kSilentOpenMs - 500, qPrintable(QString::number(took)));
    QVERIFY2(connectingTicks >= 10, qPrintable(QString::number(connectingTicks)));
    QVERIFY(paintsAsked >= 0);
    QVERIFY2(paints.Count() - paintsAsked >= 5,
             qPrintable(QString::number(paints.Count() - paintsAsked)));
    QCOMPARE(boxes.Boxes().size(), std::size_t{1});
    QCOMPARE(boxes.Boxes()[0].text, U("Błąd otwarcia portu!"));
    QCOMPARE(boxes.Boxes()[0].detail,
             U("Serwer 127.0.0.1:%1 nie obsługuje zdalnego ustawiania portu (RFC 2217).")
                 .arg(server.Port()));
    QCOMPARE(form->StatusText(TMainForm::kPortPanel), U("Port zamknięty."));
    QVERIFY(!form->Link().Open());
    QVERIFY(!form->DeviceCommandRunning());
  }

  // Closing the window while the port opens calls the open off: the window is gone long before
  // the server's silence would have ended the open, no box follows, and the settings are written.
  void closingTheWindowWhileThePortOpensCallsTheOpenOff() {
    const sim::TLoopbackListener server;
    auto form = NewForm(NetworkSettings(SilentServerUrl(server)), {});
    TBoxAnswerer boxes;
    bool connectingAtClose = false;
    QTimer::singleShot(300, form.get(), [&] {
      connectingAtClose =
          form->Link().Opening() && form->StatusText(TMainForm::kPortPanel) == U("Łączenie...");
      form->close();
    });
    QElapsedTimer clock;
    clock.start();
    form->btnReadDeviceClick();
    const qint64 took = clock.elapsed();

    QVERIFY(connectingAtClose);
    QVERIFY2(took < 2000, qPrintable(QString::number(took)));
    QVERIFY(!form->isVisible());
    QVERIFY(!form->Link().Open());
    QVERIFY(!form->DeviceCommandRunning());
    QCOMPARE(form->StatusText(TMainForm::kPortPanel), U("Port zamknięty."));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QTest::qWait(300);
    QVERIFY(boxes.Boxes().empty());
    QCOMPARE(form->Session().Outcome().kind, TOutcomeKind::Interrupted);
    QFile settings(m_appDir->filePath(QStringLiteral("ethconf.ini")));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QVERIFY(settings.readAll().contains("ComPort='COM 120'"));
  }

  // A line that keeps sending noise during a read restarts the reply time-out with every byte;
  // the chain is given up once it has stayed at one step for the stall limit, as the
  // command-line tool gives it up, and never more than one box is open at a time.
  void noiseEndsTheCommandAtTheStallLimitOneBoxAtATime() {
    const TTerminalPair terminal;
    if (terminal.Path().isEmpty())
      QSKIP("no pseudo-terminal");
    QDir().mkpath(PortFolder());
    QVERIFY(QFile::link(terminal.Path(), PortFolder() + QStringLiteral("/COM4242")));
    auto form = NewForm("[Main]\nComPort='COM 4242'\n", {QStringLiteral("COM4242")},
                        std::chrono::milliseconds(2000));
    TBoxAnswerer boxes;
    int mostOpen = 0;
    boxes.WhileShown([&mostOpen](const TShownBox&) {
      int open = 0;
      for (QWidget* widget : QApplication::topLevelWidgets())
        open += qobject_cast<QMessageBox*>(widget) != nullptr && widget->isVisible() ? 1 : 0;
      mostOpen = std::max(mostOpen, open);
    });
    std::uint32_t seed = 1;
    QTimer noise;
    noise.setInterval(20);
    connect(&noise, &QTimer::timeout, [&] {
      QByteArray bytes;
      for (int i = 0; i < 20; ++i) {
        seed = seed * 1103515245U + 12345U;
        bytes.append(static_cast<char>(seed >> 24));
      }
      terminal.Send(bytes);
    });
    noise.start();
    form->btnReadDeviceClick();
    QTRY_VERIFY_WITH_TIMEOUT(!form->DeviceCommandRunning(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(
        !boxes.Boxes().empty() && boxes.Boxes().back().text == U("Urządzenie nie odpowiada!"),
        5000);
    noise.stop();
    QCOMPARE(boxes.Boxes().back().detail,
             U("Moduł przysyła dane, ale żadna odpowiedź nie nadeszła w całości w ciągu 2 s. "
               "Port został zamknięty."));
    QCOMPARE(mostOpen, 1);
    QCOMPARE(form->StatusText(TMainForm::kPortPanel), U("Rozłączony."));
    QVERIFY(!form->Link().Open());
    auto* read = form->findChild<QPushButton*>(QStringLiteral("btnReadDevice"));
    QVERIFY(read != nullptr && read->isEnabled());
  }

  void theOpenFailureBoxTellsTheCause_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << QStringLiteral("missing");
    QTest::newRow("busy") << QStringLiteral("busy");
    QTest::newRow("no permission") << QStringLiteral("no permission");
    QTest::newRow("refused") << QStringLiteral("refused");
    QTest::newRow("server speaks and closes") << QStringLiteral("speaks");
  }

  // Each cause in the user's words below the box's unchanged text; the panel and the busy state
  // as after any failed open.
  void theOpenFailureBoxTellsTheCause() {
    QFETCH(QString, kind);
    QDir().mkpath(PortFolder());
    const QString link = PortFolder() + QStringLiteral("/COM4242");
    std::unique_ptr<TLockedTerminal> terminal;
    std::unique_ptr<TForbiddenFile> forbidden;
    std::unique_ptr<sim::TSpeakingServer> speaking;
    QByteArray settings = "[Main]\nComPort='COM 4242'\n";
    QString expected;
    if (kind == QStringLiteral("missing")) {
      expected = U("Port COM 4242 nie istnieje.");
    } else if (kind == QStringLiteral("busy")) {
      terminal = std::make_unique<TLockedTerminal>();
      if (!terminal->Locked())
        QSKIP("no pseudo-terminal to lock");
      QVERIFY(QFile::link(terminal->Path(), link));
      expected = U("Port COM 4242 (%1) jest zajęty przez inny program.").arg(terminal->Path());
    } else if (kind == QStringLiteral("no permission")) {
      const QString file = m_runtimeDir->filePath(QStringLiteral("ttyForbidden"));
      forbidden = std::make_unique<TForbiddenFile>(file);
      if (!forbidden->Forbidden())
        QSKIP("nothing keeps this user from opening a file here");
      QVERIFY(QFile::link(file, link));
      expected = U("Brak uprawnień do portu COM 4242 (%1). Dodaj użytkownika do grupy dialout i "
                   "zaloguj się ponownie.")
                     .arg(QFileInfo(file).canonicalFilePath());
    } else if (kind == QStringLiteral("refused")) {
      const std::uint16_t closed = sim::FreeLoopbackPort();
      settings = NetworkSettings("tcp://127.0.0.1:" + QByteArray::number(closed));
      expected = U("Serwer 127.0.0.1:%1 odrzucił połączenie.").arg(closed);
    } else {
      // Its words say "refused"; what the link saw is a closed connection, and that is told,
      // with the words quoted apart.
      speaking = std::make_unique<sim::TSpeakingServer>("Connection refused: unknown host\r\n");
      settings = NetworkSettings("rfc2217://127.0.0.1:" + QByteArray::number(speaking->Port()));
      expected = U("Serwer 127.0.0.1:%1 zamknął połączenie.\nSerwer przysłał: „Connection "
                   "refused: unknown host”.")
                     .arg(speaking->Port());
    }
    const bool network = kind == QStringLiteral("refused") || kind == QStringLiteral("speaks");
    auto form = NewForm(settings, network ? QStringList() : QStringList{QStringLiteral("COM4242")});
    TBoxAnswerer boxes;
    form->btnReadDeviceClick();
    QCOMPARE(boxes.Boxes().size(), std::size_t{1});
    QCOMPARE(boxes.Boxes()[0].text, U("Błąd otwarcia portu!"));
    QCOMPARE(boxes.Boxes()[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes.Boxes()[0].detail, expected);
    QCOMPARE(form->StatusText(TMainForm::kPortPanel), U("Port zamknięty."));
    QVERIFY(!form->DeviceCommandRunning());
  }
};

}  // namespace ethconf::test

int main(int argc, char** argv) {
  ethconf::TGuardedApplication app(argc, argv);
  ethconf::test::MainFormOpenTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "main_form_open_test.moc"

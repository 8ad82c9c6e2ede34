#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <atomic>
#include <functional>
#include <stdexcept>

#include "tests/app/sim_process.h"

namespace ethconf::test {

namespace {

// The folder in which the test run (scripts/wine-tests.sh) takes requests for simulators:
// ID.request holds the options, one a line; the run answers with ID.reply, "COM<n>" and the
// state file's path on two lines, and stops the simulator when ID.stop appears, removing the
// reply last.
QString BrokerFolder() {
  const QString folder = qEnvironmentVariable("ETHCONF_SIM_BROKER");
  if (folder.isEmpty())
    throw std::runtime_error(
        "ETHCONF_SIM_BROKER names no folder: run the Windows tests through scripts/wine-tests.sh");
  return folder + QLatin1Char('/');
}

void WriteWhole(const QString& path, const QByteArray& content) {
  // Written aside and renamed, so the run never reads half a request.
  QFile file(path + QStringLiteral(".part"));
  if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
    throw std::runtime_error("cannot write " + path.toStdString());
  file.close();
  if (!QFile::rename(file.fileName(), path))
    throw std::runtime_error("cannot rename to " + path.toStdString());
}

bool WaitFor(const std::function<bool()>& condition, int milliseconds) {
  const QDeadlineTimer deadline(milliseconds);
  while (!condition()) {
    if (deadline.hasExpired())
      return false;
    QThread::msleep(10);
  }
  return true;
}

}  // namespace

struct TSimProcess::TRunning {
  QString stem;  // the request's path without its ending
};

TSimProcess::TSimProcess(const QStringList& options) : m_running(std::make_unique<TRunning>()) {
  static std::atomic<int> counter{0};
  m_running->stem = BrokerFolder() +
                    QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
  WriteWhole(m_running->stem + QStringLiteral(".request"),
             options.join(QLatin1Char('\n')).toUtf8() + (options.isEmpty() ? "" : "\n"));
  QFile reply(m_running->stem + QStringLiteral(".reply"));
  if (!WaitFor([&] { return reply.exists(); }, 20000) || !reply.open(QIODevice::ReadOnly))
    throw std::runtime_error("the test run started no simulator for " +
                             m_running->stem.toStdString());
  const QStringList lines = QString::fromUtf8(reply.readAll()).split(QLatin1Char('\n'));
  if (lines.size() < 2 || !lines[0].startsWith(QStringLiteral("COM")))
    throw std::runtime_error("the test run's answer names no port");
  m_entry = QStringLiteral("COM ") + lines[0].mid(3);
  m_stateFile = lines[1];
}

TSimProcess::~TSimProcess() {
  try {
    WriteWhole(m_running->stem + QStringLiteral(".stop"), {});
    // The simulator is gone before the next test starts its own.
    WaitFor([&] { return !QFile::exists(m_running->stem + QStringLiteral(".reply")); }, 10000);
  } catch (const std::exception&) {
    // A simulator left running ends with the test run.
  }
}

}  // namespace ethconf::test

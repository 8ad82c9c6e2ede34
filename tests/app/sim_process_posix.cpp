/*
 * Runs the simulator on POSIX as a child process with its own temporary runtime folder, which
 * holds its port registration and its state file. The constructor starts it and reads its output
 * until the first line announcing COM<n>. The destructor terminates it, and kills it if it has not
 * finished within five seconds.
 */
#include <QProcess>
#include <QTemporaryDir>
#include <stdexcept>

#include "tests/app/sim_process.h"

namespace ethconf::test {

struct TSimProcess::TRunning {
  QTemporaryDir runtimeDir;
  QProcess process;
};

TSimProcess::TSimProcess(const QStringList& options) : m_running(std::make_unique<TRunning>()) {
  if (!m_running->runtimeDir.isValid()) {
    throw std::runtime_error("no temporary folder for the simulator");
  }
  // The link resolves COM<n> in this process's port folder, a fresh one for each simulator.
  qputenv("XDG_RUNTIME_DIR", m_running->runtimeDir.path().toLocal8Bit());
  m_stateFile = m_running->runtimeDir.filePath(QStringLiteral("module.state"));
  QProcess& process = m_running->process;
  process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(QStringLiteral(ETHCONF_SIM_PATH),
                QStringList{QStringLiteral("--state"), m_stateFile} + options);
  if (!process.waitForStarted(10000)) {
    throw std::runtime_error("ethconf-sim does not start");
  }
  // The simulator announces "COM<n> <device>" once its port is registered.
  QByteArray line;
  // Up to 100 waits of 100 ms, about ten seconds, ending once a newline has arrived; partial
  // output is kept and added to.
  for (int i = 0; i < 100 && !line.contains('\n'); ++i) {
    if (process.waitForReadyRead(100)) {
      line += process.readAllStandardOutput();
    }
  }
  const QString first = QString::fromLocal8Bit(line).section(QLatin1Char('\n'), 0, 0);
  const QString name = first.section(QLatin1Char(' '), 0, 0);
  if (!name.startsWith(QStringLiteral("COM"))) {
    throw std::runtime_error("ethconf-sim did not announce its port: " + first.toStdString());
  }
  // COM7 becomes "COM 7", the spelling of the port list entry.
  m_entry = QStringLiteral("COM ") + name.mid(3);
}

TSimProcess::~TSimProcess() {
  QProcess& process = m_running->process;
  process.terminate();
  if (!process.waitForFinished(5000)) {
    process.kill();
    process.waitForFinished(5000);
  }
}

}  // namespace ethconf::test

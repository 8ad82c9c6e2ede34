// ethconf: the configuration tool's window.

#include <QTimer>
#include <cstdio>

#include "app/guarded_application.h"
#include "app/main_form.h"
#include "app/qt_translations.h"
#include "app/termination_signals.h"
#include "app/window_arguments.h"
#include "app/window_command_line.h"
#include "session/core_dumps.h"

namespace {

int Print(std::FILE* stream, const QString& text, int status) {
  ethconf::PrintForUser(stream, text);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // The editor holds the module's password, twice over (UTF-8 and UTF-16): no core file keeps it.
  ethconf::KeepCoreDumpsOff();
  const QStringList args = ethconf::WindowCommandLine(argc, argv);
  // --help and --version print without a window, so they work without a display.
  const ethconf::TWindowArguments parsed = ethconf::ParseWindowArguments(args);
  switch (parsed.action) {
    case ethconf::TWindowArguments::TAction::PrintHelp:
      return Print(stdout, ethconf::WindowUsageText(), 0);
    case ethconf::TWindowArguments::TAction::PrintVersion:
      return Print(stdout, ethconf::WindowVersionText(), 0);
    case ethconf::TWindowArguments::TAction::Refuse:
      return Print(stderr,
                   QStringLiteral("ethconf: %1\nTry 'ethconf --help'.\n").arg(parsed.message), 2);
    case ethconf::TWindowArguments::TAction::OpenWindow:
      break;
  }

  // None of the arguments are passed on to Qt: only the program's name, which Qt uses to find
  // the executable.
  int qtArgc = argc > 0 ? 1 : 0;
  ethconf::TGuardedApplication app(qtArgc, argv);
  ethconf::InstallQtTranslations(app);

  ethconf::TMainForm form;
  const ethconf::TTerminationSignals terminations;
  ethconf::CloseOnTerminationSignals(terminations, form);
  form.show();
  if (!parsed.file.isEmpty()) {
    // Once the window is up, so its message boxes have their owner, as after a click.
    QTimer::singleShot(0, &form, [&form, file = parsed.file] {
      ethconf::RunGuarded([&] { form.OpenFile(file); });
    });
  }
  return QApplication::exec();
}

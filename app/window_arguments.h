#pragma once
// The window's command line: at most one configuration file to open, or --help or --version,
// which print and end the program before any window exists.

#include <QString>
#include <QStringList>

namespace ethconf {

struct TWindowArguments {
  enum class TAction { OpenWindow, PrintHelp, PrintVersion, Refuse };
  TAction action = TAction::OpenWindow;
  QString file;     // OpenWindow: the file to load once the window shows, or empty
  QString message;  // Refuse: what is wrong
};

// The arguments after the program's name.
TWindowArguments ParseWindowArguments(const QStringList& args);

// The text of --help and of --version.
QString WindowUsageText();
QString WindowVersionText();

}  // namespace ethconf

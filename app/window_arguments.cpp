/*
 * Parses the window's arguments in one pass, returning at the first help, version or faulty
 * argument, and supplies the texts those actions print.
 */
#include "app/window_arguments.h"

#include "ethconf_version.h"

namespace ethconf {

TWindowArguments ParseWindowArguments(const QStringList& args) {
  TWindowArguments parsed;
  const auto refuse = [](const QString& message) {
    return TWindowArguments{TWindowArguments::TAction::Refuse, {}, message};
  };
  // After "--", every argument is taken as a file name, even one starting with '-'.
  bool optionsEnd = false;
  for (const QString& arg : args) {
    if (!optionsEnd && arg == QLatin1String("--")) {
      optionsEnd = true;
    } else if (!optionsEnd && (arg == QLatin1String("--help") || arg == QLatin1String("-h"))) {
      return {TWindowArguments::TAction::PrintHelp, {}, {}};
    } else if (!optionsEnd && arg == QLatin1String("--version")) {
      return {TWindowArguments::TAction::PrintVersion, {}, {}};
    } else if (!optionsEnd && arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
      return refuse(QStringLiteral("unknown option %1").arg(arg));
    } else if (!parsed.file.isEmpty()) {
      return refuse(QStringLiteral("one file at most; %1 is a second one").arg(arg));
    } else if (arg.isEmpty()) {
      return refuse(QStringLiteral("an empty file name"));
    } else {
      parsed.file = arg;
    }
  }
  return parsed;
}

QString WindowUsageText() {
  return QStringLiteral(
      "Usage: ethconf [FILE.eth]\n"
      "\n"
      "Opens the window \"Konfigurator modułów ETH\", which reads, edits and writes the\n"
      "configuration of an Ethernet module on a serial port. With FILE.eth the window\n"
      "starts with that file loaded, as \"Odczyt konf. z pliku\" loads it.\n"
      "\n"
      "  --help     show this text\n"
      "  --version  print the version\n");
}

QString WindowVersionText() {
  return QStringLiteral("ethconf %1\n").arg(QString::fromUtf8(kEthconfVersion));
}

}  // namespace ethconf

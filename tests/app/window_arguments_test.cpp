// The window's command line: one optional file, or --help or --version before any window.

#include <QTest>

#include "app/window_arguments.h"

namespace ethconf {

class WindowArgumentsTest : public QObject {
  Q_OBJECT

 private slots:
  void readsAFileOrAPrintingOption() {
    using TAction = TWindowArguments::TAction;
    struct TCase {
      QStringList args;
      TAction action;
      QString file;
    };
    const TCase cases[] = {
        {{}, TAction::OpenWindow, {}},
        {{"site.eth"}, TAction::OpenWindow, "site.eth"},
        {{"--", "-odd.eth"}, TAction::OpenWindow, "-odd.eth"},
        {{"-"}, TAction::OpenWindow, "-"},
        {{"site.eth", "--help"}, TAction::PrintHelp, {}},
        {{"-h"}, TAction::PrintHelp, {}},
        {{"--version", "x", "y"}, TAction::PrintVersion, {}},
        {{"a.eth", "b.eth"}, TAction::Refuse, {}},
        {{"--colour"}, TAction::Refuse, {}},
        {{""}, TAction::Refuse, {}},
    };
    for (const TCase& c : cases) {
      const TWindowArguments parsed = ParseWindowArguments(c.args);
      QVERIFY2(parsed.action == c.action, qPrintable(c.args.join(' ')));
      QCOMPARE(parsed.file, c.file);
      QCOMPARE(parsed.message.isEmpty(), c.action != TAction::Refuse);
    }
    QVERIFY(WindowUsageText().contains(QStringLiteral("Odczyt konf. z pliku")));
    // An 80-column console shows every line of the help without wrapping it; the text's letters
    // are all in the basic plane, so its UTF-16 units are its characters.
    for (const QString& line : WindowUsageText().split(u'\n'))
      QVERIFY2(line.size() <= 79, qPrintable(line));
    QVERIFY(WindowVersionText().startsWith(QStringLiteral("ethconf ")));
  }
};

}  // namespace ethconf

QTEST_GUILESS_MAIN(ethconf::WindowArgumentsTest)
#include "window_arguments_test.moc"

#pragma once
// The rule every panel of the status bar keeps, whatever the font: the text it draws lies within
// the part of the panel that the window shows, and is either the whole text or the text's start
// followed by "…"; in that case resting the mouse on the panel shows the whole text.

#include <QApplication>
#include <QHelpEvent>
#include <QString>
#include <QTest>
#include <QToolTip>
#include <algorithm>

#include "app/status_panel.h"

namespace ethconf::test {

// What resting the mouse on the panel shows, as the user would see it.
inline QString ShownToolTip(TStatusPanel& panel) {
  // A tooltip goes after a short delay; the one of an earlier look must be gone first.
  QToolTip::hideText();
  if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
    return QStringLiteral("<an earlier tooltip stays>");
  const QPoint at(panel.frameWidth() + 2, panel.height() / 2);
  QHelpEvent help(QEvent::ToolTip, at, panel.mapToGlobal(at));
  QApplication::sendEvent(&panel, &help);
  const QString tip = QToolTip::text();
  QToolTip::hideText();
  return tip;
}

// Empty when the panel keeps the rule; otherwise what it breaks.
inline QString StatusPanelRuleBroken(TStatusPanel& panel) {
  const QString whole = panel.text();
  const QString shown = panel.ShownText();
  // Measured from the window: where the text starts, and where the panel's inside or the
  // window ends, whichever comes first.
  const QWidget* window = panel.window();
  const int left = panel.mapTo(window, panel.contentsRect().topLeft()).x() + panel.indent();
  const int right =
      std::min(panel.mapTo(window, panel.contentsRect().topRight()).x() + 1, window->width());
  const int end = left + panel.fontMetrics().horizontalAdvance(shown);
  const QString name = panel.objectName() + QStringLiteral(" \"") + whole + QStringLiteral("\": ");
  if (end > right)
    return name + QStringLiteral("\"%1\" ends at %2, past %3").arg(shown).arg(end).arg(right);
  if (shown == whole)
    return {};
  if (!shown.endsWith(QChar(0x2026)) || !whole.startsWith(shown.chopped(1)))
    return name + QStringLiteral("shown as \"%1\"").arg(shown);
  const QString tip = ShownToolTip(panel);
  if (!tip.startsWith(whole))
    return name + QStringLiteral("cut short, with the tooltip \"%1\"").arg(tip);
  return {};
}

}  // namespace ethconf::test

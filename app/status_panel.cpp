#include "app/status_panel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <algorithm>

namespace ethconf {

TStatusPanel::TStatusPanel(QWidget* parent) : QLabel(parent) {}

QRect TStatusPanel::TextArea() const {
  QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  // A framed label without an indent of its own is indented by half an "x", as QLabel does.
  const int shift = indent() >= 0      ? indent()
                    : frameWidth() > 0 ? fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2
                                       : 0;
  area.setLeft(area.left() + shift);
  if (!isWindow()) {
    // The window may cut the panel off: the last panel of the bar reaches past its right edge.
    area &= QRect(mapFrom(window(), QPoint(0, 0)), window()->size());
  }
  return area;
}

int TStatusPanel::TextWidth() const {
  return std::max(0, TextArea().width());
}

QString TStatusPanel::ShownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, TextWidth());
}

QString TStatusPanel::ToolTipText() const {
  if (ShownText() == text())
    return toolTip();
  return toolTip().isEmpty() ? text() : text() + QLatin1Char('\n') + toolTip();
}

bool TStatusPanel::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip)
    return QLabel::event(event);
  const QString tip = ToolTipText();
  if (tip.isEmpty()) {
    QToolTip::hideText();
    event->ignore();
  } else {
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, this, rect());
  }
  return true;
}

void TStatusPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawFrame(&painter);
  style()->drawItemText(&painter, TextArea(),
                        QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                        isEnabled(), ShownText(), foregroundRole());
}

}  // namespace ethconf

#include "app/group_frame_style.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOption>

namespace ethconf {

namespace {

// Qt's raster engine hands every fill of 96 rows or more to its thread pool. A group-box frame
// stretches an image over the box's whole height, and the busy state repaints every box when it
// starts and when it ends; on two cores, waking the pool for each fill costs more than the
// drawing and takes the processor the serial link's threads need. A strip of this many rows is
// filled on the window's thread, and the clip leaves every pixel as one whole drawing sets it.
constexpr int kStripRows = 32;

}  // namespace

TGroupFrameStyle::TGroupFrameStyle(QStyle* base) : QProxyStyle(base) {}

TGroupFrameStyle* TGroupFrameStyle::Shared() {
  static QPointer<TGroupFrameStyle> shared;
  if (shared.isNull()) {
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    if (base == nullptr) {
      return nullptr;
    }
    shared = new TGroupFrameStyle(base);
    shared->setParent(QCoreApplication::instance());
  }
  return shared;
}

void TGroupFrameStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                     QPainter* painter, const QWidget* widget) const {
  if (element != PE_FrameGroupBox) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  const QRect frame = option->rect;
  for (int top = frame.top(); top <= frame.bottom(); top += kStripRows) {
    painter->save();
    painter->setClipRect(QRect(frame.left(), top, frame.width(), kStripRows), Qt::IntersectClip);
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    painter->restore();
  }
}

}  // namespace ethconf

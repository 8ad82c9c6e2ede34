#include "app/group_frame_style.h"

#include <QApplication>
#include <QGroupBox>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOption>
#include <algorithm>

namespace ethconf {

namespace {

// Qt's raster engine hands every fill of 96 rows or more to its thread pool. A group-box frame
// stretches an image over the box's whole height, and the busy state repaints every box when it
// starts and when it ends; on two cores, waking the pool for each fill costs more than the
// drawing and takes the processor the serial link's threads need. So each frame is drawn once
// into a picture of its own and copied from there in strips of this many rows, which are filled
// on the window's thread.
constexpr int kStripRows = 32;

// Everything the frame's pixels depend on: the style draws it from its size and state, the
// palette and, for the caption's room, the font and whether the box has a caption or a check box.
QString FrameKey(const QStyleOption& option, const QWidget* widget, qreal ratio) {
  const auto* box = qobject_cast<const QGroupBox*>(widget);
  return QStringLiteral("ethconf-group-frame-%1x%2-%3-%4-%5-%6-%7%8")
      .arg(option.rect.width())
      .arg(option.rect.height())
      .arg(ratio)
      .arg(static_cast<uint>(option.state))
      .arg(option.palette.cacheKey())
      .arg(option.fontMetrics.height())
      .arg(box != nullptr && box->isCheckable() ? 'c' : '-')
      .arg(box != nullptr && box->title().isEmpty() ? 'e' : 't');
}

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
  const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
  if (element != PE_FrameGroupBox || frame == nullptr || frame->rect.isEmpty() ||
      painter->device() == nullptr) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  const qreal ratio = painter->device()->devicePixelRatio();
  const QString key = FrameKey(*frame, widget, ratio);
  QPixmap picture;
  if (!QPixmapCache::find(key, &picture)) {
    picture = QPixmap(frame->rect.size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QStyleOptionFrame at = *frame;
    at.rect.moveTo(0, 0);
    QPainter onPicture(&picture);
    onPicture.setRenderHints(painter->renderHints());
    QProxyStyle::drawPrimitive(element, &at, &onPicture, widget);
    onPicture.end();
    QPixmapCache::insert(key, picture);
  }
  if (ratio != 1.0) {
    // A strip's edge would fall between device pixels.
    painter->drawPixmap(frame->rect.topLeft(), picture);
    return;
  }
  for (int row = 0; row < frame->rect.height(); row += kStripRows) {
    const int rows = std::min(kStripRows, frame->rect.height() - row);
    painter->drawPixmap(frame->rect.left(), frame->rect.top() + row, picture, 0, row,
                        frame->rect.width(), rows);
  }
}

}  // namespace ethconf

#pragma once
// The style of the window's group boxes: the application's style, with each frame drawn once
// per size and state and then copied in strips.

#include <QProxyStyle>

namespace ethconf {

class TGroupFrameStyle final : public QProxyStyle {
 public:
  // The one instance, owned by the application, so that it outlives every box that uses it;
  // null when the application's style cannot be created again by its name.
  static TGroupFrameStyle* Shared();

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;

 private:
  explicit TGroupFrameStyle(QStyle* base);
};

}  // namespace ethconf

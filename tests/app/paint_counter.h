/*
 * Counts the paint events reaching one widget through an event filter installed in the
 * constructor. The filter returns false, so every paint still reaches the widget.
 */
#pragma once
// Counts the paint events a widget receives.

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace ethconf::test {

class TPaintCounter final : public QObject {
 public:
  explicit TPaintCounter(QWidget& widget) { widget.installEventFilter(this); }
  int Count() const { return m_count; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      ++m_count;
    return false;
  }

 private:
  int m_count = 0;
};

}  // namespace ethconf::test

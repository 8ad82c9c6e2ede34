#pragma once
// A panel of the status bar: a sunken label of fixed size that draws its text in the part of it
// the window shows. A text too long for that part is drawn cut short with "…", and resting the
// mouse on the panel then shows the whole text, so none of it is out of reach whatever the font.
// text() stays the whole text, for the program and for screen readers alike.

#include <QLabel>
#include <QString>

class QEvent;
class QPaintEvent;

namespace ethconf {

class TStatusPanel final : public QLabel {
  Q_OBJECT

 public:
  explicit TStatusPanel(QWidget* parent = nullptr);

  // The text as drawn: the whole text when it fits, otherwise its start followed by "…".
  QString ShownText() const;
  // The width the text may take: the panel's inside less its indent, cut where the window ends.
  int TextWidth() const;
  // What resting the mouse on the panel shows: the whole text when it is drawn cut short, above
  // the panel's own tooltip if it has one; otherwise the panel's own tooltip alone.
  QString ToolTipText() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect TextArea() const;
};

}  // namespace ethconf

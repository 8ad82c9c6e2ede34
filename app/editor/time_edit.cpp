#include "app/editor/time_edit.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace ethconf {

TTimeEdit::TTimeEdit(QWidget* parent) : QTimeEdit(parent) {
  setDisplayFormat(QStringLiteral("HH:mm"));
  lineEdit()->installEventFilter(this);
}

void TTimeEdit::SetAccessibleCaption(const QString& caption) {
  setAccessibleName(caption);
  lineEdit()->setAccessibleName(caption);
}

void TTimeEdit::keyPressEvent(QKeyEvent* event) {
  // With Ctrl held the key is left to Qt.
  const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
  if (tab && (event->modifiers() & Qt::ControlModifier) == 0) {
    const bool next = event->key() == Qt::Key_Tab && (event->modifiers() & Qt::ShiftModifier) == 0;
    QWidget::focusNextPrevChild(next);
    event->accept();
    return;
  }
  // A digit at a caret the arrow keys put inside a full part replaces the part, as after a
  // click; a part being typed is not full yet and takes the digit as Qt does.
  const QString text = event->text();
  if (text.size() == 1 && text[0].isDigit() && !lineEdit()->hasSelectedText() &&
      sectionText(currentSection()).size() >= 2) {
    setSelectedSection(currentSection());
  }
  QTimeEdit::keyPressEvent(event);
}

bool TTimeEdit::eventFilter(QObject* watched, QEvent* event) {
  const bool handled = QTimeEdit::eventFilter(watched, event);
  // The press has put the caret by now; a drag that selected text is left as it is.
  if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease &&
      !lineEdit()->hasSelectedText()) {
    setSelectedSection(currentSection());
  }
  return handled;
}

}  // namespace ethconf

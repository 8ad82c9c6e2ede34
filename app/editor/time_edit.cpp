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
  // Ctrl+Tab stays Qt's step between the parts; the arrow keys move the caret.
  const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
  if (tab && (event->modifiers() & Qt::ControlModifier) == 0) {
    const bool next = event->key() == Qt::Key_Tab && (event->modifiers() & Qt::ShiftModifier) == 0;
    QWidget::focusNextPrevChild(next);
    event->accept();
    return;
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

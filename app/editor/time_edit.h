#pragma once
// The time field: hours and minutes of a day, shown as "HH:mm". It behaves as the Windows time
// picker does: a click selects the part under the caret, so digits typed next replace it (Qt
// alone leaves the caret inside a full part, where every digit is refused), and Tab leaves the
// field rather than stepping from the hour to the minute.

#include <QTimeEdit>

namespace ethconf {

class TTimeEdit : public QTimeEdit {
  Q_OBJECT

 public:
  explicit TTimeEdit(QWidget* parent = nullptr);

  // Names the field and its edit box, where the focus lands, after the caption beside it.
  void SetAccessibleCaption(const QString& caption);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace ethconf

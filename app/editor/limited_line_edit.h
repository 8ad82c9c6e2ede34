#pragma once
// A one-line edit whose character limit bounds what the user types or pastes, but never cuts a
// text that the program puts into it.

#include <QLineEdit>
#include <QString>

namespace ethconf {

class TLimitedLineEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit TLimitedLineEdit(int maxChars, QWidget* parent = nullptr);

  int MaxChars() const { return m_maxChars; }
  // Puts the program's text in whole and shows it from its start, as a Windows edit box does;
  // QLineEdit alone leaves the caret at the end and scrolls a long text to its last characters.
  void SetText(const QString& text);

 private:
  void CutToLimit(const QString& edited);

  int m_maxChars;
  QString m_before;  // the text before the user's latest edit
};

}  // namespace ethconf

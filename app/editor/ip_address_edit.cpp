/*
 * Builds a dotted IPv4 field from four frameless line edits, separated by dot labels, inside one
 * sunken frame. A shared validator limits each part to a blank or a number up to 255. The frame
 * filters the parts' key presses to move between them: a dot or a space, or the right arrow at a
 * part's end, moves forward, and the left arrow or Backspace at a part's start moves back. Typing
 * a third digit also moves on to the next part. Address, SetAddress, Text and SetText read or
 * write all four parts together.
 */
#include "app/editor/ip_address_edit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QValidator>
#include <algorithm>

namespace ethconf {
namespace {

// Accepts a blank part or up to three decimal digits worth at most 255.
class TOctetValidator : public QValidator {
 public:
  using QValidator::QValidator;

  // Returns only Acceptable or Invalid, never Intermediate, so the line edit refuses a bad
  // keystroke outright. The empty string is accepted with value 0, which lets a part be cleared.
  // For example, "255" and "007" are accepted, but "256" and "1a" are refused.
  State validate(QString& input, int&) const override {
    if (input.size() > 3) {
      return Invalid;
    }
    int value = 0;
    for (const QChar c : input) {
      const char16_t digit = c.unicode();
      if (digit < u'0' || digit > u'9') {
        return Invalid;
      }
      value = value * 10 + (digit - u'0');
    }
    return value <= 255 ? Acceptable : Invalid;
  }
};

std::uint8_t PartValue(const QLineEdit* part) {
  bool ok = false;
  const int value = part->text().toInt(&ok);
  // A blank part fails toInt and reads as 0.
  return ok ? static_cast<std::uint8_t>(value) : 0;
}

}  // namespace

TIpAddressEdit::TIpAddressEdit(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(2, 1, 2, 1);
  row->setSpacing(0);
  // One validator, owned by the frame, serves all four parts.
  auto* validator = new TOctetValidator(this);
  for (int i = 0; i < kParts; ++i) {
    if (i > 0) {
      auto* dot = new QLabel(QStringLiteral("."), this);
      dot->setBackgroundRole(QPalette::Base);
      row->addWidget(dot);
    }
    auto* part = new QLineEdit(this);
    part->setFrame(false);
    part->setAlignment(Qt::AlignCenter);
    part->setValidator(validator);
    part->setMinimumWidth(part->fontMetrics().horizontalAdvance(QStringLiteral("0000")));
    // Tab enters and leaves the address as a whole; the parts are reached by typing, the
    // arrow keys and the mouse.
    part->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
    part->installEventFilter(this);
    // Typing the third digit with the caret at the end moves to the next part and selects it, so
    // the next digits replace its content. In the last part the focus stays put.
    connect(part, &QLineEdit::textEdited, this, [this, i, part](const QString& text) {
      if (text.size() == 3 && part->cursorPosition() == 3 && i + 1 < kParts) {
        MoveTo(i + 1, false);
      }
    });
    row->addWidget(part, 1);
    m_parts[static_cast<std::size_t>(i)] = part;
  }
  // Focus given to the frame, for example by Tab, goes to the first part.
  setFocusProxy(m_parts[0]);
}

TIpv4 TIpAddressEdit::Address() const {
  TIpv4 address{};
  for (int i = 0; i < kParts; ++i) {
    address[static_cast<std::size_t>(i)] = PartValue(Part(i));
  }
  return address;
}

void TIpAddressEdit::SetAddress(const TIpv4& address) {
  for (int i = 0; i < kParts; ++i) {
    // Each byte is shown without leading zeros, and 0 is shown as "0", not as a blank.
    Part(i)->setText(QString::number(address[static_cast<std::size_t>(i)]));
  }
}

QString TIpAddressEdit::Text() const {
  const TIpv4 a = Address();
  return QStringLiteral("%1.%2.%3.%4").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
}

void TIpAddressEdit::SetText(const QString& dotted) {
  // For example, " 10.0.300" gives 10, 0, 255 and a blank fourth part; "abc" or "-1" in a place
  // leaves that part blank.
  const QStringList numbers = dotted.split(u'.');
  for (int i = 0; i < kParts; ++i) {
    bool ok = false;
    const uint value = i < numbers.size() ? numbers[i].trimmed().toUInt(&ok) : 0;
    Part(i)->setText(ok ? QString::number(std::min(value, 255U)) : QString());
  }
}

void TIpAddressEdit::SetAccessibleCaption(const QString& caption) {
  setAccessibleName(caption);
  for (int i = 0; i < kParts; ++i)
    Part(i)->setAccessibleName(
        QStringLiteral("%1, część %2 z %3").arg(caption).arg(i + 1).arg(kParts));
}

bool TIpAddressEdit::eventFilter(QObject* watched, QEvent* event) {
  // Events of other watched objects, and every event other than a key press, go to the base filter
  // unchanged.
  const int index = IndexOf(watched);
  if (index < 0 || event->type() != QEvent::KeyPress) {
    return QFrame::eventFilter(watched, event);
  }
  const auto* key = static_cast<QKeyEvent*>(event);
  const QLineEdit* part = Part(index);
  // A selection cancels both flags, so a selected part is edited by the key rather than left.
  const bool atStart = part->cursorPosition() == 0 && !part->hasSelectedText();
  const bool atEnd = part->cursorPosition() == part->text().size() && !part->hasSelectedText();
  if (key->text() == QStringLiteral(".") || key->text() == QStringLiteral(" ")) {
    // Right after a move the new part is wholly selected, and the dot that the user types
    // behind a three-digit number must not skip it.
    const bool typedHere = !part->text().isEmpty() && part->selectedText() != part->text();
    if (index + 1 < kParts && typedHere) {
      MoveTo(index + 1, false);
    }
    // The key is swallowed whether or not the focus moved, so a part never receives a dot or a
    // space.
    return true;
  }
  if (key->key() == Qt::Key_Right && atEnd && index + 1 < kParts) {
    MoveTo(index + 1, false);
    return true;
  }
  if ((key->key() == Qt::Key_Left || key->key() == Qt::Key_Backspace) && atStart && index > 0) {
    // Backspace at a part's start is consumed, so it only moves the caret to the end of the
    // previous part; a second Backspace deletes that part's last digit.
    MoveTo(index - 1, true);
    return true;
  }
  return QFrame::eventFilter(watched, event);
}

int TIpAddressEdit::IndexOf(QObject* part) const {
  for (int i = 0; i < kParts; ++i) {
    if (Part(i) == part) {
      return i;
    }
  }
  return -1;
}

void TIpAddressEdit::MoveTo(int index, bool atEnd) {
  QLineEdit* part = Part(index);
  // Moving forward selects the whole part, so typing replaces it. Moving back puts the caret after
  // the last character, with nothing selected.
  part->setFocus(Qt::OtherFocusReason);
  if (atEnd) {
    part->deselect();
    part->end(false);
  } else {
    part->selectAll();
  }
}

}  // namespace ethconf

/*
 * Builds an integer field from a limited line edit and two unfocusable arrow buttons stacked to
 * its right. A filter on the edit box takes its key presses. Up and Down step the value. Enter and
 * disallowed characters beep and emit KeyRefused. Leaving for another control pulls an
 * out-of-range value back inside the limits. Pressing a button steps once and starts a timer that
 * keeps stepping while the button is held. Reading never clamps, while setting and stepping clamp
 * through ClampToLimits.
 */
#include "app/editor/spin_edit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <optional>

#include "app/editor/limited_line_edit.h"

namespace ethconf {
namespace {

// An optional sign and one or more decimal digits, nothing else, within int.
std::optional<int> ParseSignedInt(const QString& text) {
  // For example, "+42" gives 42 and "-2147483648" gives INT_MIN; "", "-", " 5", "1.5" and
  // "2147483648" give nothing.
  qsizetype i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  if (i == text.size()) {
    return std::nullopt;
  }
  long long magnitude = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c < u'0' || c > u'9') {
      return std::nullopt;
    }
    magnitude = magnitude * 10 + (c - u'0');
    // The magnitude may reach INT_MAX + 1 only so that INT_MIN can parse; stopping here also keeps
    // long digit strings from overflowing long long.
    if (magnitude > static_cast<long long>(INT_MAX) + 1) {
      return std::nullopt;
    }
  }
  const long long value = negative ? -magnitude : magnitude;
  if (value > INT_MAX) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

QToolButton* MakeStepButton(Qt::ArrowType arrow, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setArrowType(arrow);
  button->setFocusPolicy(Qt::NoFocus);
  button->setFixedWidth(16);
  // The ignored vertical policy makes the two buttons share whatever height the row gives them,
  // rather than asking for their own.
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
  return button;
}

}  // namespace

TSpinEdit::TSpinEdit(const TSpinLimits& limits, QWidget* parent)
    : QWidget(parent),
      m_limits(limits),
      m_editor(new TLimitedLineEdit(limits.maxChars, this)),
      m_up(MakeStepButton(Qt::UpArrow, this)),
      m_down(MakeStepButton(Qt::DownArrow, this)) {
  auto* buttons = new QVBoxLayout;
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(0);
  buttons->addWidget(m_up);
  buttons->addWidget(m_down);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(m_editor);
  row->addLayout(buttons);

  // A fixed vertical policy keeps the field at its hinted height.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setFocusProxy(m_editor);
  m_editor->installEventFilter(this);

  // A press steps at once; holding the button steps again from the repeat timer.
  connect(m_up, &QToolButton::pressed, this, [this] { StartRepeat(+1); });
  connect(m_down, &QToolButton::pressed, this, [this] { StartRepeat(-1); });
  // Releasing either button stops the timer, so stepping ends with the press.
  connect(m_up, &QToolButton::released, &m_repeat, &QTimer::stop);
  connect(m_down, &QToolButton::released, &m_repeat, &QTimer::stop);
  connect(&m_repeat, &QTimer::timeout, this, [this] {
    // The first timeout comes after the 400 ms delay, and from then on the interval is 100 ms.
    // Holding a button for one second steps at 0, 400, 500 and every 100 ms up to 1000 ms, eight
    // steps in all.
    m_repeat.setInterval(kRepeatIntervalMs);
    Step(m_repeatDelta);
  });
}

int TSpinEdit::Value() const {
  // Text that is not a whole signed integer, such as a blank, "-" or "1.5", reads as the lower
  // limit.
  return ParseSignedInt(m_editor->text()).value_or(m_limits.min);
}

void TSpinEdit::SetValue(int value) {
  m_editor->setText(QString::number(ClampToLimits(value, m_limits)));
}

QString TSpinEdit::Text() const {
  return m_editor->text();
}

void TSpinEdit::SetAccessibleCaption(const QString& caption) {
  setAccessibleName(caption);
  m_editor->setAccessibleName(caption);
  m_up->setAccessibleName(caption + QStringLiteral(", zwiększ"));
  m_down->setAccessibleName(caption + QStringLiteral(", zmniejsz"));
}

bool TSpinEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_editor) {
    if (event->type() == QEvent::KeyPress) {
      // Returning true consumes the key, so the edit box never receives it.
      return HandleKey(static_cast<QKeyEvent*>(event));
    }
    if (event->type() == QEvent::FocusOut) {
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      // Another window or a popup taking the focus is no move to another control.
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
        // The value is corrected only when the focus moves to another control of the same window.
        LeaveField();
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

bool TSpinEdit::HandleKey(QKeyEvent* key) {
  switch (key->key()) {
    case Qt::Key_Up:
      Step(+1);
      return true;
    case Qt::Key_Down:
      Step(-1);
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter is consumed here, so neither the edit box nor any widget behind it acts on it.
      Refuse();
      return true;
    default:
      break;
  }
  const QString text = key->text();
  if (text.isEmpty()) {
    return false;  // navigation and modifier keys
  }
  const Qt::KeyboardModifiers modifiers = key->modifiers();
  // Shortcuts such as Ctrl+V are control keys, and pasting is not filtered; Ctrl+Alt is AltGr.
  if ((modifiers & (Qt::ControlModifier | Qt::MetaModifier)) && !(modifiers & Qt::AltModifier)) {
    return false;
  }
  // Returning false lets the edit box insert the character.
  if (IsAcceptedCharacter(text)) {
    return false;
  }
  Refuse();
  return true;
}

bool TSpinEdit::IsAcceptedCharacter(const QString& text) const {
  if (text == QLocale().decimalPoint()) {
    return true;
  }
  return std::all_of(text.begin(), text.end(), [](QChar c) {
    const char16_t u = c.unicode();
    // Keys whose text is a control character, such as Backspace, reach the edit box.
    const bool control = u < 0x20 || u == 0x7F;
    return control || (u >= u'0' && u <= u'9') || u == u'+' || u == u'-';
  });
}

void TSpinEdit::Refuse() {
  QApplication::beep();
  emit KeyRefused();
}

void TSpinEdit::LeaveField() {
  const int value = Value();
  // Only an out-of-range value is rewritten, for example "70000" with limits 1 to 65535 becomes
  // 65535. In-range text stays as typed, including "007". Unparseable text reads as Min, which is
  // in range, so it also stays as typed.
  if (value < m_limits.min || value > m_limits.max) {
    SetValue(value);
  }
}

void TSpinEdit::Step(int delta) {
  // Widened to long long, so a step past INT_MAX or INT_MIN cannot overflow before it is clamped.
  // For example, a blank field with Min 1 steps up to 2.
  const long long next = static_cast<long long>(Value()) + delta;
  SetValue(static_cast<int>(std::clamp<long long>(next, INT_MIN, INT_MAX)));
}

void TSpinEdit::StartRepeat(int delta) {
  m_repeatDelta = delta;
  Step(delta);
  // Each press restarts the timer with the full delay, even when a repeat was still running.
  m_repeat.start(kRepeatDelayMs);
}

}  // namespace ethconf

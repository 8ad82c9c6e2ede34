// The keyboard's way through the window: one closed Tab cycle over the controls in the order of
// the window's direct children, each group's controls in their own order.

#include <QAbstractButton>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "app/editor/config_editor.h"
#include "app/editor/config_group.h"
#include "app/editor/limited_line_edit.h"
#include "app/main_form.h"

namespace ethconf {

namespace {

// The control a focusable widget stands for: a part that is the focus proxy of its compound
// field (the first part of an address, the edit box of a spin field) stands for the field.
QWidget* ControlOf(QWidget* widget) {
  while (QWidget* parent = widget->parentWidget()) {
    if (parent->focusProxy() != widget)
      break;
    widget = parent;
  }
  return widget;
}

// Tab reaches an exclusive option only when it is the chosen one, so a choice is one stop.
bool IsTabStop(const QWidget* control) {
  if (!control->isEnabled() || !control->isVisible())
    return false;
  const auto* button = qobject_cast<const QAbstractButton*>(control);
  return button == nullptr || !button->autoExclusive() || button->isChecked();
}

}  // namespace

void TMainForm::SetTabOrder() {
  const std::vector<QWidget*> children{gbConnection,
                                       gbCommands,
                                       FEditor->jvgbConfig(),
                                       FEditor->jvgbREST(),
                                       FEditor->jvgbNTP(),
                                       FEditor->jvgbPeriod(),
                                       FEditor->edtLoginPassword(),
                                       FEditor->edtToken()};
  FTabStops.clear();
  auto add = [this](QWidget* widget) {
    if ((widget->focusPolicy() & Qt::TabFocus) == 0 || widget->focusProxy() != nullptr)
      return;
    QWidget* control = ControlOf(widget);
    if (std::find(FTabStops.begin(), FTabStops.end(), control) == FTabStops.end())
      FTabStops.push_back(control);
  };
  for (QWidget* child : children) {
    add(child);
    for (QWidget* inner = child->nextInFocusChain(); inner != child;
         inner = inner->nextInFocusChain()) {
      if (child->isAncestorOf(inner))
        add(inner);
    }
  }
}

bool TMainForm::focusNextPrevChild(bool next) {
  // Qt's own chain is open at its ends and runs into the parts of the compound fields; the
  // window keeps its own closed list of stops instead.
  QWidget* focused = focusWidget();
  const auto count = static_cast<std::ptrdiff_t>(FTabStops.size());
  std::ptrdiff_t at = -1;
  for (std::ptrdiff_t i = 0; i < count && focused != nullptr; ++i) {
    QWidget* stop = FTabStops[static_cast<std::size_t>(i)];
    if (stop == focused || stop->isAncestorOf(focused)) {
      at = i;
      break;
    }
  }
  if (at < 0 && !next)
    at = 0;
  for (std::ptrdiff_t step = 1; step <= count; ++step) {
    const std::ptrdiff_t i = ((at + (next ? step : -step)) % count + count) % count;
    QWidget* stop = FTabStops[static_cast<std::size_t>(i)];
    if (IsTabStop(stop)) {
      stop->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  }
  return false;
}

}  // namespace ethconf

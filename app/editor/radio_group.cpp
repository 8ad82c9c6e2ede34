/*
 * Lays out one radio button per item in a row inside a titled box. The buttons are numbered from 0
 * in item order, so an index picks a choice, and the first item starts checked.
 */
#include "app/editor/radio_group.h"

#include <QHBoxLayout>
#include <QRadioButton>

namespace ethconf {

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 2, 8, 4);
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], this);
    // A screen reader tells which choice an item belongs to.
    button->setAccessibleDescription(caption);
    m_buttons.addButton(button, i);
    row->addWidget(button);
  }
  SetItemIndex(0);
}

void TRadioGroup::SetItemIndex(int index) {
  // An index with no button, such as -1 or the item count, leaves the check state unchanged.
  if (QRadioButton* button = Item(index)) {
    button->setChecked(true);
  }
}

QRadioButton* TRadioGroup::Item(int index) const {
  return static_cast<QRadioButton*>(m_buttons.button(index));
}

}  // namespace ethconf

/*
 * Makes a pick-only combo box that emits dropDown before opening its list, and reports its
 * entries' texts as UTF-8 strings.
 */
#include "app/drop_down_combo_box.h"

namespace ethconf {

TDropDownComboBox::TDropDownComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
}

void TDropDownComboBox::showPopup() {
  // Emitted before the base class opens the popup, so the entries the handlers leave are the ones
  // shown.
  emit dropDown();
  QComboBox::showPopup();
}

std::vector<std::string> TDropDownComboBox::ItemTexts() const {
  std::vector<std::string> texts;
  texts.reserve(static_cast<std::size_t>(count()));
  for (int i = 0; i < count(); ++i)
    texts.push_back(itemText(i).toStdString());
  return texts;
}

}  // namespace ethconf

/*
 * Builds one radio button per item, each registered in a button group under its index as the id.
 */
#include "platform/ui/RadioGroup.h"

#include <QVBoxLayout>

namespace bramble::ui {

TRadioGroup::TRadioGroup(const QString& aCaption, const QStringList& aItems, QWidget* aParent)
    : QGroupBox(aCaption, aParent), group_(new QButtonGroup(this)) {
  // One item per line.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 0, 4, 0);
  layout->setSpacing(0);
  for (int i = 0; i < aItems.size(); ++i) {
    auto* button = new QRadioButton(aItems[i], this);
    // The id equals the index, so checkedId() is directly the item index.
    group_->addButton(button, i);
    layout->addWidget(button);
  }
}

void TRadioGroup::SetItemIndex(int aIndex) {
  if (QAbstractButton* button = group_->button(aIndex)) {
    button->setChecked(true);
  } else if (QAbstractButton* checked = group_->checkedButton()) {
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted just long
    // enough to clear it; an out-of-range index therefore leaves nothing chosen.
    group_->setExclusive(false);
    checked->setChecked(false);
    group_->setExclusive(true);
  }
}

QRadioButton* TRadioGroup::Item(int aIndex) const {
  // Returns null for an index with no button.
  return qobject_cast<QRadioButton*>(group_->button(aIndex));
}

}  // namespace bramble::ui

#pragma once
// A captioned group of radio buttons with one chosen item, addressed by index.
#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QStringList>

namespace bramble::ui {

class TRadioGroup final : public QGroupBox {
  Q_OBJECT

 public:
  TRadioGroup(const QString& aCaption, const QStringList& aItems, QWidget* aParent = nullptr);

  // The chosen item, -1 when none.
  int ItemIndex() const { return group_->checkedId(); }
  void SetItemIndex(int aIndex);
  QRadioButton* Item(int aIndex) const;

 private:
  QButtonGroup* group_;
};

}  // namespace bramble::ui

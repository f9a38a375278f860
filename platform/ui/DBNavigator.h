#pragma once
// A record navigator: first, prior, next and last buttons that move the dataset's cursor.
// All are disabled while the dataset is closed or empty; first and prior also on the first
// record, next and last on the last one.
#include <QToolButton>
#include <QWidget>

#include "platform/data/DataSet.h"
#include "platform/ui/DataSource.h"

namespace bramble::ui {

class TDBNavigator final : public QWidget, private TDataSetListener {
  Q_OBJECT

 public:
  enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast };

  explicit TDBNavigator(TDataSource& aSource, QWidget* aParent = nullptr);
  ~TDBNavigator() override;

  QToolButton* Button(TNavigateBtn aButton) const { return buttons_[aButton]; }
  // Re-reads the dataset's state into the buttons.
  void UpdateButtons();

 private:
  void DataEvent(TDataSet& aDataSet, TDataEvent aEvent) override;
  void Click(TNavigateBtn aButton);

  TDataSource& source_;
  QToolButton* buttons_[4] = {};
};

}  // namespace bramble::ui

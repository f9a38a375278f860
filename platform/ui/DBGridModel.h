#pragma once
// A read-only table model over a dataset, for a QTableView. Nothing is made per row up front:
// the view asks for the cells it draws and each is read from the dataset's storage without
// moving its cursor, so a table of a million rows opens at once. Columns are the visible
// fields; the vertical header marks the current record. The model follows the dataset's
// notifications (open, close, changes, layout, scrolling).
#include <QAbstractTableModel>
#include <QColor>
#include <vector>

#include "platform/data/DataSet.h"
#include "platform/ui/DataSource.h"

namespace bramble::ui {

class TDBGridModel final : public QAbstractTableModel, private TDataSetListener {
  Q_OBJECT

 public:
  explicit TDBGridModel(TDataSource& aSource, QObject* aParent = nullptr);
  ~TDBGridModel() override;

  int rowCount(const QModelIndex& aParent = QModelIndex()) const override;
  int columnCount(const QModelIndex& aParent = QModelIndex()) const override;
  QVariant data(const QModelIndex& aIndex, int aRole = Qt::DisplayRole) const override;
  QVariant headerData(int aSection, Qt::Orientation aOrientation,
                      int aRole = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& aIndex) const override;

  // The field shown in column `aColumn` (nullptr when out of range).
  TField* ColumnField(int aColumn) const;
  // Characters a column needs to show the field's values, from its kind and size alone (no
  // value is read): what a grid sizes its column by.
  static int DisplayWidth(const TField& aField);
  // Background of odd rows (counting rows from 0); invalid means the view's own.
  void SetOddRowColor(const QColor& aColor) { oddRowColor_ = aColor; }

 signals:
  // The dataset's current record moved to `aRow` (counting from 0; -1 when there is none).
  void CurrentRowChanged(int aRow);

 private:
  void DataEvent(TDataSet& aDataSet, TDataEvent aEvent) override;
  void Rebuild();  // re-reads the visible fields and the row count
  int CurrentRow() const;

  TDataSource& source_;
  std::vector<TField*> columns_;
  int rows_ = 0;
  int currentRow_ = -1;
  QColor oddRowColor_;
};

}  // namespace bramble::ui

/*
 * The model snapshots the visible fields and the row count in Rebuild, then answers the view's
 * cell and header queries from that snapshot. Cell text is read through the field by record
 * number. Dataset notifications arrive in DataEvent. A cursor move repaints only the old and new
 * header rows, an edit repaints the current row, and structural changes reset the whole model.
 * Registration in the constructor must be matched by removal in the destructor.
 */
#include "platform/ui/DBGridModel.h"

#include <QColor>
#include <algorithm>

namespace bramble::ui {

TDBGridModel::TDBGridModel(TDataSource& aSource, QObject* aParent)
    : QAbstractTableModel(aParent), source_(aSource) {
  // Registration lets the dataset call DataEvent; the destructor must remove it again.
  if (source_.DataSet != nullptr) source_.DataSet->AddListener(this);
  Rebuild();
}

TDBGridModel::~TDBGridModel() {
  if (source_.DataSet != nullptr) source_.DataSet->RemoveListener(this);
}

// A missing or closed dataset leaves zero columns and zero rows.
void TDBGridModel::Rebuild() {
  columns_.clear();
  rows_ = 0;
  TDataSet* dataSet = source_.DataSet;
  if (dataSet != nullptr && dataSet->Active()) {
    for (int i = 0; i < dataSet->FieldCount(); ++i) {
      if (dataSet->Fields(i)->Visible()) columns_.push_back(dataSet->Fields(i));
    }
    rows_ = dataSet->RecordCount();
  }
  // The cached row is what DataEvent compares against to detect a cursor move.
  currentRow_ = CurrentRow();
}

int TDBGridModel::CurrentRow() const {
  const TDataSet* dataSet = source_.DataSet;
  // RecNo counts from 1, so record 1 maps to row 0; with no open dataset the result is -1.
  return dataSet != nullptr && dataSet->Active() ? dataSet->RecNo() - 1 : -1;
}

void TDBGridModel::DataEvent(TDataSet&, TDataEvent aEvent) {
  switch (aEvent) {
    case TDataEvent::deScrolled:
    case TDataEvent::deStateChange: {
      const int previous = currentRow_;
      currentRow_ = CurrentRow();
      // Only the two header rows whose marker changes are repainted, and each is checked against
      // rows_ because either may be -1.
      if (previous != currentRow_) {
        if (previous >= 0 && previous < rows_)
          emit headerDataChanged(Qt::Vertical, previous, previous);
        if (currentRow_ >= 0 && currentRow_ < rows_)
          emit headerDataChanged(Qt::Vertical, currentRow_, currentRow_);
        emit CurrentRowChanged(currentRow_);
      }
      break;
    }
    case TDataEvent::deRecordChange:
      // An edit touches only the current record, so only its row is repainted.
      if (currentRow_ >= 0 && currentRow_ < rows_)
        emit dataChanged(index(currentRow_, 0), index(currentRow_, columnCount() - 1));
      break;
    case TDataEvent::deOpened:
    case TDataEvent::deClosed:
    case TDataEvent::deDataSetChange:
    case TDataEvent::deLayoutChange:
      // Opening, closing or a change of layout can alter both the columns and the row count, so
      // the view must drop everything it holds.
      beginResetModel();
      Rebuild();
      endResetModel();
      emit CurrentRowChanged(currentRow_);
      break;
  }
}

int TDBGridModel::rowCount(const QModelIndex& aParent) const {
  return aParent.isValid() ? 0 : rows_;
}

int TDBGridModel::columnCount(const QModelIndex& aParent) const {
  return aParent.isValid() ? 0 : static_cast<int>(columns_.size());
}

TField* TDBGridModel::ColumnField(int aColumn) const {
  return aColumn >= 0 && aColumn < static_cast<int>(columns_.size())
             ? columns_[static_cast<std::size_t>(aColumn)]
             : nullptr;
}

QVariant TDBGridModel::data(const QModelIndex& aIndex, int aRole) const {
  // Rows beyond the cached count return nothing.
  if (!aIndex.isValid() || aIndex.row() >= rows_) return {};
  if (aRole == Qt::DisplayRole) {
    const TField* field = ColumnField(aIndex.column());
    if (field == nullptr) return {};
    // View rows count from 0 and records from 1, so row 0 reads record 1.
    const std::string text = field->DisplayTextAt(aIndex.row() + 1);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  }
  if (aRole == Qt::TextAlignmentRole) {
    // Numbers line up on the right, everything else on the left.
    const TField* field = ColumnField(aIndex.column());
    // A missing field counts as None and is aligned left.
    switch (field == nullptr ? TFieldStorage::None : field->Storage()) {
      case TFieldStorage::Int32:
      case TFieldStorage::Int64:
      case TFieldStorage::Double:
      case TFieldStorage::Extended:
      case TFieldStorage::Currency:
      case TFieldStorage::Decimal:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
      default:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    }
  }
  // Odd rows are 1, 3, 5 and so on; an invalid colour leaves the view's default background.
  if (aRole == Qt::BackgroundRole && (aIndex.row() & 1) != 0 && oddRowColor_.isValid())
    return oddRowColor_;
  return {};
}

QVariant TDBGridModel::headerData(int aSection, Qt::Orientation aOrientation, int aRole) const {
  if (aRole != Qt::DisplayRole) return {};
  if (aOrientation == Qt::Horizontal) {
    const TField* field = ColumnField(aSection);
    return field == nullptr ? QVariant{} : QString::fromStdString(field->DisplayLabel());
  }
  // The record indicator: a marker beside the current record only.
  return aSection == currentRow_ ? QStringLiteral("\u25B6") : QString();
}

// For example, a text field of size 100 gives 40, size 8 gives 8, and size 0 (unknown) gives 40.
int TDBGridModel::DisplayWidth(const TField& aField) {
  constexpr int kLongest = 40;  // wider texts are cut; the user can widen the column
  switch (aField.Storage()) {
    case TFieldStorage::Int32: return 11;
    case TFieldStorage::Int64: return 20;
    case TFieldStorage::Boolean: return 5;
    case TFieldStorage::Double:
    case TFieldStorage::Extended: return 16;
    case TFieldStorage::Currency: return 18;
    case TFieldStorage::Decimal: return 20;
    case TFieldStorage::DateTime:
      switch (aField.DataType()) {
        case TFieldType::ftDate: return 10;
        case TFieldType::ftTime: return 12;
        default: return 23;
      }
    case TFieldStorage::Text: return aField.Size() > 0 ? std::min(aField.Size(), kLongest) : kLongest;
    case TFieldStorage::Bytes:
    case TFieldStorage::DataSet: return 9;
    case TFieldStorage::None: break;
  }
  // Reached by None and by any storage kind not listed.
  return 10;
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex& aIndex) const {
  // No editable flag is set, which keeps the grid read-only.
  return aIndex.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

}  // namespace bramble::ui

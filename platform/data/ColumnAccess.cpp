// The column readers and writers reach a dataset's records storage here, so that their users
// (the converters) see the column arrays and nothing else of a dataset's internals.
#include "platform/core/Exception.h"
#include "platform/data/ColumnReader.h"
#include "platform/data/ColumnWriter.h"
#include "platform/data/DataSetAccess.h"

namespace bramble {

TColumnReader::TColumnReader(const TField& aField) {
  const TDataSet* dataSet = aField.DataSet();
  const data_detail::RowStore* store =
      dataSet != nullptr ? data_detail::Access::Store(*dataSet) : nullptr;
  if (store == nullptr || aField.Index() < 0 || aField.Index() >= store->ColumnCount())
    throw Exception("Field '" + aField.FieldName() + "' has no records to read");
  // The arrays do not move while the reader is valid: their starts are taken once, so a
  // value costs one load instead of a chain of them.
  const data_detail::Column& column = store->Col(aField.Index());
  null_ = column.Null.data();
  i32_ = column.I32.data();
  i64_ = column.I64.data();
  bool_ = column.Bool.data();
  f64_ = column.F64.data();
  f80_ = column.F80.data();
  refs_ = column.Refs.data();
  bytes_ = &column.Bytes;
  rows_ = store->Rows();
}

TColumnWriter::TColumnWriter(TField& aField) {
  TDataSet* dataSet = aField.DataSet();
  store_ = dataSet != nullptr ? data_detail::Access::Store(*dataSet) : nullptr;
  if (store_ == nullptr || aField.Index() < 0 || aField.Index() >= store_->ColumnCount())
    throw Exception("Field '" + aField.FieldName() + "' has no records to write");
  index_ = aField.Index();
  column_ = &store_->Col(index_);
}

void ReserveRecords(TDataSet& aDataSet, std::int64_t aRows) {
  if (data_detail::RowStore* store = data_detail::Access::Store(aDataSet)) store->Reserve(aRows);
}

}  // namespace bramble

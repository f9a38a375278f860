#pragma once
// Reads one field's values for every record of an open dataset by row, without moving the
// cursor, telling bound controls or choosing the conversion per value: for code that walks
// whole datasets at once (the JSON converters). Rows count from 0 in record order (row r is
// record number r + 1). A reader stays valid while the dataset stays open and no record is
// added, removed or posted.
//
// The getter to use follows the field's storage (TField::Storage): Int32 for Int32; Int64 for
// Int64, Currency (scaled by 10000) and DateTime (milliseconds, see TDateTime); Boolean;
// Double; Extended; Text for Text, Bytes and Decimal
// (DecimalAsDouble for the number a Decimal cell holds). A null cell holds 0 / "" in its array.
#include <cstdint>
#include <string_view>

#include "platform/data/Field.h"
#include "platform/data/RowStore.h"
#include "platform/data/ValueText.h"

namespace bramble {

class TColumnReader {
 public:
  // Raises "Field '<name>' has no records to read" when the field's dataset holds no records
  // storage.
  explicit TColumnReader(const TField& aField);

  std::int64_t Rows() const { return rows_; }
  bool IsNull(std::int64_t aRow) const { return null_[aRow] != 0; }
  std::int32_t Int32(std::int64_t aRow) const { return i32_[aRow]; }
  std::int64_t Int64(std::int64_t aRow) const { return i64_[aRow]; }
  bool Boolean(std::int64_t aRow) const { return bool_[aRow] != 0; }
  double Double(std::int64_t aRow) const { return f64_[aRow]; }
  long double Extended(std::int64_t aRow) const { return f80_[aRow]; }
  std::string_view Text(std::int64_t aRow) const { return bytes_->Get(refs_[aRow]); }
  // A Decimal cell's exact text read as the nearest double (as TField::AsFloat does).
  double DecimalAsDouble(std::int64_t aRow) const { return ParseDouble(Text(aRow)); }

 private:
  const std::uint8_t* null_ = nullptr;
  const std::int32_t* i32_ = nullptr;
  const std::int64_t* i64_ = nullptr;
  const std::uint8_t* bool_ = nullptr;
  const double* f64_ = nullptr;
  const long double* f80_ = nullptr;
  const data_detail::TextRef* refs_ = nullptr;
  const data_detail::Arena* bytes_ = nullptr;
  std::int64_t rows_ = 0;
};

}  // namespace bramble

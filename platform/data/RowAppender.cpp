/*
 * Appends records straight into a dataset's row store cell by cell, with the conversions and range
 * rules of the field setters but without their mode checks or per-cell notifications. The
 * constructor records the current row count in kept_, and the destructor removes rows beyond it.
 * Finish drops an unfinished row, raises kept_ to the current count and, for a dataset open from
 * the start, moves the cursor to the first record and notifies. With SetBatches, BatchDone
 * finishes, hands the rows to a callback and then empties the store.
 */
#include "platform/data/RowAppender.h"

#include <algorithm>
#include <cstdio>

#include "platform/core/Exception.h"
#include "platform/data/RowStore.h"
#include "platform/data/ValueText.h"

namespace bramble {

using data_detail::Column;
using data_detail::RowStore;

TRowAppender::TRowAppender(TDataSet& aDataSet) : dataSet_(aDataSet) {
  // A dataset without a store is accepted only if it is active and nested (masterField_ set). A
  // store is then created, and otherwise construction throws.
  if (dataSet_.store_ == nullptr) {
    if (dataSet_.Active() && dataSet_.masterField_ != nullptr)
      dataSet_.EnsureStore();
    else
      throw Exception("Cannot append records to a dataset that is not open");
  }
  dataSet_.CheckBrowse();
  // Remembers whether the dataset was open at the start. This decides whether Finish repositions
  // it and whether batches are allowed.
  open_ = dataSet_.Active();
  store_ = dataSet_.store_;
  kept_ = store_->Rows();
}

TRowAppender::~TRowAppender() {
  // Dropping records only clears their slots: nothing here allocates or calls out.
  if (dataSet_.store_ != store_) return;
  while (store_->Rows() > kept_) store_->PopBack();
}

void TRowAppender::Finish() {
  if (dataSet_.store_ != store_)
    throw Exception("The dataset was closed while records were appended");
  CancelRow();
  kept_ = store_->Rows();
  // A dataset being opened gets no cursor move or notification here.
  if (open_ && dataSet_.Active() && dataSet_.store_ != nullptr) {
    dataSet_.SetCursor(dataSet_.store_->Rows() > 0 ? 0 : -1);
    dataSet_.bof_ = true;
    dataSet_.eof_ = dataSet_.store_->Rows() == 0;
    dataSet_.Notify(TDataEvent::deDataSetChange);
  }
}

void TRowAppender::Reserve(std::int64_t aRows) {
  dataSet_.store_->Reserve(aRows);
}

void TRowAppender::CancelRow() {
  if (row_ < 0) return;
  dataSet_.store_->PopBack();
  row_ = -1;
}

namespace {

[[noreturn, gnu::cold, gnu::noinline]] void Mismatch(int aColumn) {
  throw Exception("Value does not match the storage of column " + std::to_string(aColumn));
}

}  // namespace

void TRowAppender::ChangeToText(int aColumn, TFieldType aType, int aSize) {
  Column& c = Cell(aColumn);
  // Allowed only during opening (or when kindChangesWhileOpen_ is set), and only on the dataset's
  // own store.
  if ((open_ && !kindChangesWhileOpen_) || dataSet_.store_ != dataSet_.ownStore_.get())
    throw Exception("A column changes kind only while its dataset is being opened");
  if (batchTaken_) {
    // Once a batch has been handed out, the refusal is also flagged in lateKindChange_.
    lateKindChange_ = true;
    throw Exception("A column changes kind only before records are taken");
  }
  // The formatter follows the column's type: ftDate gives only the date, ftTime only the time, and
  // others both.
  std::string (*text)(TDateTime) = c.Type == TFieldType::ftDate   ? DateToText
                                   : c.Type == TFieldType::ftTime ? TimeToText
                                                                  : DateTimeToText;
  if (c.Storage != TFieldStorage::DateTime) Mismatch(aColumn);
  // Everything that can fail before anything changes: the new field, then the storage.
  std::unique_ptr<TField> field = dataSet_.FieldOfKind(aColumn, aType, aSize);
  if (field->Storage() != TFieldStorage::Text) Mismatch(aColumn);
  store_->ChangeDateTimeToText(aColumn, aType, text);
  dataSet_.PutField(aColumn, std::move(field));
}

void TRowAppender::SetBatches(std::int64_t aRows, std::size_t aBytes, std::function<void()> aBatch) {
  if (!open_) throw Exception("Records are taken in batches only from an open dataset");
  SetBatchRows(aRows);
  batchBytes_ = aBytes;
  textBytes_ = 0;
  batch_ = std::move(aBatch);
  // Counts rows left until the next batch, less those already appended since kept_, and at least
  // 1. With batchRows_ at 1000 and 300 pending, this is 700.
  untilBatch_ = std::max<std::int64_t>(1, batchRows_ - (store_->Rows() - kept_));
}

void TRowAppender::BatchDone() {
  if (!batch_) {
    // Without a callback, -1 turns the countdown off.
    untilBatch_ = -1;
    textBytes_ = 0;
    return;
  }
  Finish();
  batchTaken_ = true;
  batch_();
  // The callback may close the dataset, so the store is compared again before clearing it.
  if (dataSet_.store_ != store_)
    throw Exception("The dataset was closed while records were appended");
  // Rows are cleared and the cursor parked with bof_ and eof_ set, so the dataset reads as empty
  // until the next batch is finished.
  store_->ClearRows();
  kept_ = 0;
  dataSet_.SetCursor(-1);
  dataSet_.bof_ = dataSet_.eof_ = true;
  untilBatch_ = batchRows_;
  textBytes_ = 0;
}

const TRowAppender::MonthCache& TRowAppender::NewMonth(int aColumn, const DateTimeValue& v) {
  const int columns = dataSet_.store_->ColumnCount();
  if (row_ < 0 || aColumn < 0 || aColumn >= columns) BadCell(aColumn);
  TDateTime first, next;
  if (!TryEncodeDate(v.year, v.month, 1, first)) PartsOutOfRange(v);
  // December stays at 31 because there is no month 13 to encode. Otherwise the length is the gap
  // to the next month's first day: February 2024 gives 29. If that day fails to encode, 31 is
  // kept.
  int days = 31;  // December
  if (v.month < 12 && TryEncodeDate(v.year, v.month + 1, 1, next))
    days = static_cast<int>((next.Milliseconds - first.Milliseconds) / kMillisecondsPerDay);
  // Resized to the column count on each call, so existing entries for other columns stay.
  months_.resize(static_cast<std::size_t>(columns));
  return months_[static_cast<std::size_t>(aColumn)] =
             MonthCache{v.year, v.month, days, first.Milliseconds};
}

void TRowAppender::PartsOutOfRange(const DateTimeValue& v) {
  char text[96];
  // Prints the parts as given, zero-padded, including the ones out of range.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", v.year, v.month, v.day,
                v.hour, v.minute, v.second, v.millisecond);
  throw Exception(std::string("date or time out of range: ") + text);
}

void TRowAppender::BadCell(int aColumn) const {
  if (row_ < 0) throw Exception("No record begun");
  throw Exception("Column index out of range (" + std::to_string(aColumn) + ")");
}

void TRowAppender::NoFields() {
  throw Exception("Cannot add records to a dataset without fields");
}

#define BRAMBLE_APPEND_CELL  \
  Column& c = Cell(aColumn); \
  [[maybe_unused]] const auto r = Row()

namespace {
// Integer kinds hold only their own range (a field of the kind would refuse anything else).
[[noreturn, gnu::cold, gnu::noinline]] void OutOfRange(const Column& c, std::int64_t aValue,
                                                       int aColumn) {
  throw Exception("Value " + std::to_string(aValue) + " is out of range for column " +
                  std::to_string(aColumn) + " (" + std::string(FieldTypeName(c.Type)) + ")");
}

inline void CheckRange(const Column& c, std::int64_t aValue, int aColumn) {
  // Min and Max are per column. Only the Int32 and Int64 branches below call this.
  if (aValue < c.Min || aValue > c.Max) [[unlikely]]
    OutOfRange(c, aValue, aColumn);
}
}  // namespace

void TRowAppender::SetInt64Other(int aColumn, std::int64_t aValue) {
  BRAMBLE_APPEND_CELL;
  if (c.Storage == TFieldStorage::Int64) {
    CheckRange(c, aValue, aColumn);
    c.I64[r] = aValue;
  } else if (c.Storage == TFieldStorage::Int32) {
    CheckRange(c, aValue, aColumn);
    c.I32[r] = static_cast<std::int32_t>(aValue);
  } else if (c.Storage == TFieldStorage::Currency) {
    // Currency holds value times 10000, checked before multiplying so it cannot overflow.
    if (aValue > INT64_MAX / 10000 || aValue < INT64_MIN / 10000)
      throw Exception("Value is out of the currency range");
    c.I64[r] = aValue * 10000;
  } else if (c.Storage == TFieldStorage::Double) {
    c.F64[r] = static_cast<double>(aValue);
  } else if (c.Storage == TFieldStorage::Extended) {
    c.F80[r] = static_cast<long double>(aValue);
  } else if (c.Storage == TFieldStorage::Boolean) {
    c.Bool[r] = aValue != 0;
  } else if (c.Storage == TFieldStorage::Decimal || c.Storage == TFieldStorage::Text) {
    // Integers for Decimal and Text columns are written as decimal digits.
    dataSet_.store_->SetText(aColumn, row_, std::to_string(aValue));
  } else {
    Mismatch(aColumn);
  }
  c.Null[r] = 0;
}

// Not Double storage (SetDouble writes that itself).
void TRowAppender::SetDoubleOther(int aColumn, double aValue) {
  BRAMBLE_APPEND_CELL;
  // Decimal and Text return before the null-flag line, leaving the write to SetText. Int32, Int64,
  // Boolean and DateTime columns throw.
  if (c.Storage == TFieldStorage::Extended)
    c.F80[r] = aValue;
  else if (c.Storage == TFieldStorage::Currency)
    c.I64[r] = TCurrency::FromDouble(aValue).Scaled();
  else if (c.Storage == TFieldStorage::Decimal)
    return dataSet_.store_->SetText(aColumn, row_, DoubleDecimalText(aValue));
  else if (c.Storage == TFieldStorage::Text)
    return dataSet_.store_->SetText(aColumn, row_, DoubleText(aValue));
  else
    Mismatch(aColumn);
  c.Null[r] = 0;
}

void TRowAppender::SetExtended(int aColumn, long double aValue) {
  BRAMBLE_APPEND_CELL;
  // A non-Extended column gets the value narrowed to double.
  if (c.Storage != TFieldStorage::Extended) return SetDouble(aColumn, static_cast<double>(aValue));
  c.F80[r] = aValue;
  c.Null[r] = 0;
}

void TRowAppender::SetCurrency(int aColumn, TCurrency aValue) {
  BRAMBLE_APPEND_CELL;
  if (c.Storage == TFieldStorage::Currency) {
    c.I64[r] = aValue.Scaled();
    c.Null[r] = 0;
  } else if (c.Storage == TFieldStorage::Decimal || c.Storage == TFieldStorage::Text) {
    dataSet_.store_->SetText(aColumn, row_, aValue.ToString());
  } else {
    // Other storages receive the currency as a double.
    SetDouble(aColumn, aValue.ToDouble());
  }
}

// Other storages, or a decimal text not in canonical form (SetDecimal stores those itself).
void TRowAppender::SetDecimalOther(int aColumn, std::string_view aText) {
  BRAMBLE_APPEND_CELL;
  // Integer, Boolean and DateTime columns refuse decimal text.
  switch (c.Storage) {
    case TFieldStorage::Decimal:
      return dataSet_.store_->SetText(aColumn, row_, CanonicalDecimal(aText));
    case TFieldStorage::Currency:
      c.I64[r] = TCurrency::FromText(aText).Scaled();
      c.Null[r] = 0;
      return;
    case TFieldStorage::Double:
      c.F64[r] = ParseDouble(aText);
      c.Null[r] = 0;
      return;
    case TFieldStorage::Extended:
      c.F80[r] = ParseExtended(aText);
      c.Null[r] = 0;
      return;
    case TFieldStorage::Text:
      return dataSet_.store_->SetText(aColumn, row_, aText);
    default:
      Mismatch(aColumn);
  }
}

void TRowAppender::SetDateTimeOther(int aColumn, TDateTime aValue) {
  BRAMBLE_APPEND_CELL;
  if (c.Storage != TFieldStorage::DateTime) Mismatch(aColumn);
  if (!IsValidDateTime(aValue))
    throw Exception("Invalid date and time for column " + std::to_string(aColumn));
  // A date keeps no time of day and a time no date, as with the field setters.
  // (the remainder test skips the cutting for values that have nothing to cut)
  if (c.Type == TFieldType::ftDate && aValue.Milliseconds % kMillisecondsPerDay != 0)
    aValue = TDateTime{aValue.Days() * kMillisecondsPerDay};
  // Times already inside one day are kept as they are, and only those outside are cut to the time
  // of day.
  if (c.Type == TFieldType::ftTime &&
      (aValue.Milliseconds < 0 || aValue.Milliseconds >= kMillisecondsPerDay))
    aValue = TDateTime{aValue.TimeOfDay()};
  c.I64[r] = aValue.Milliseconds;
  c.Null[r] = 0;
}

// Not Text or Bytes storage (SetText writes those itself).
void TRowAppender::SetTextOther(int aColumn, std::string_view aValue) {
  BRAMBLE_APPEND_CELL;
  // Only Decimal columns take text here. Text for a number column is refused rather than parsed,
  // unlike TField::SetAsString.
  if (c.Storage == TFieldStorage::Decimal) return SetDecimal(aColumn, aValue);
  Mismatch(aColumn);
}

}  // namespace bramble

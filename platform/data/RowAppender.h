#pragma once
// The fast way to fill a dataset with many records: values go straight into the storage,
// without edit states, per-record notifications or the conversions of field setters.
//
//   TRowAppender rows(dataset);          // dataset open, or inside its OpenCursor
//   rows.BeginRow();                     // a new record, every cell null
//   rows.SetInt64(0, 42); rows.SetText(1, "abc");
//   rows.EndRow();
//   rows.Finish();                       // once every record is in
//
// Each setter takes the column (field index) and must suit the column's storage (see
// TFieldStorage); a mismatch raises bramble::Exception, and so does a value the column's kind
// cannot hold (an integer outside the kind's range, an invalid date-time). A date column keeps
// only the date and a time column only the time of day. A cell that is not set stays null.
// Finish makes the dataset's first record current and gives bound controls one
// deDataSetChange. An appender destroyed without Finish (a fill that failed) drops every record
// it appended since and tells no one: a destructor runs no code that can throw.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/data/DataSet.h"
#include "platform/data/DateTime.h"
#include "platform/data/RowStore.h"
#include "platform/data/ValueText.h"

namespace bramble {

class TRowAppender {
 public:
  explicit TRowAppender(TDataSet& aDataSet);
  ~TRowAppender();
  TRowAppender(const TRowAppender&) = delete;
  TRowAppender& operator=(const TRowAppender&) = delete;

  // Reserves room for `aRows` more records (an optimisation only).
  void Reserve(std::int64_t aRows);
  void BeginRow() {
    if (row_ >= 0) EndRow();
    data_detail::RowStore* store = dataSet_.store_;
    if (store->ColumnCount() == 0) NoFields();
    row_ = store->AppendNull();
  }
  void EndRow() {
    row_ = -1;
    if (--untilBatch_ == 0 || textBytes_ > batchBytes_) [[unlikely]]
      BatchDone();
  }
  // Drops the record begun last (when EndRow was not called for it).
  void CancelRow();
  // Ends the fill: drops a record begun and not ended, keeps the records appended so far,
  // makes the first record current and tells bound controls.
  void Finish();

  // The usual cases of the setters are inline (a fill sets millions of cells); other storages,
  // conversions and errors are handled out of line.
  void SetNull(int aColumn) { Cell(aColumn).Null[Row()] = 1; }
  void SetInt32(int aColumn, std::int32_t aValue) { SetInt64(aColumn, aValue); }  // as SetInt64
  // Integer storages; also Currency, Double, Extended, Boolean (non-zero) and Decimal/Text.
  void SetInt64(int aColumn, std::int64_t aValue) {
    data_detail::Column& c = Cell(aColumn);
    const std::size_t r = Row();
    if (aValue >= c.Min && aValue <= c.Max) {
      if (c.Storage == TFieldStorage::Int64) {
        c.I64[r] = aValue;
        c.Null[r] = 0;
        return;
      }
      if (c.Storage == TFieldStorage::Int32) {
        c.I32[r] = static_cast<std::int32_t>(aValue);
        c.Null[r] = 0;
        return;
      }
    }
    SetInt64Other(aColumn, aValue);
  }
  void SetBoolean(int aColumn, bool aValue) {  // Boolean
    data_detail::Column& c = Cell(aColumn);
    if (c.Storage != TFieldStorage::Boolean) return SetInt64(aColumn, aValue ? 1 : 0);
    c.Bool[Row()] = aValue ? 1 : 0;
    c.Null[Row()] = 0;
  }
  void SetDouble(int aColumn, double aValue) {  // Double and Extended
    data_detail::Column& c = Cell(aColumn);
    if (c.Storage != TFieldStorage::Double) return SetDoubleOther(aColumn, aValue);
    c.F64[Row()] = aValue;
    c.Null[Row()] = 0;
  }
  void SetExtended(int aColumn, long double aValue);  // Extended
  void SetCurrency(int aColumn, TCurrency aValue);    // Currency
  // Decimal text: Decimal storage keeps it exactly (canonical form checked), Currency storage
  // converts it exactly, Double/Extended parse it.
  void SetDecimal(int aColumn, std::string_view aText) {
    data_detail::Column& c = Cell(aColumn);
    if (c.Storage != TFieldStorage::Decimal || !IsCanonicalDecimal(aText))
      return SetDecimalOther(aColumn, aText);
    c.Refs[Row()] = c.Bytes.Put(aText);
    c.Null[Row()] = 0;
  }
  void SetDateTime(int aColumn, TDateTime aValue) {  // DateTime (range checked)
    data_detail::Column& c = Cell(aColumn);
    const std::int64_t ms = aValue.Milliseconds;
    if (c.Storage == TFieldStorage::DateTime && ms >= kMinDateTimeMs && ms <= kMaxDateTimeMs &&
        (c.Type == TFieldType::ftDateTime ||
         (c.Type == TFieldType::ftDate && ms % kMillisecondsPerDay == 0))) {
      c.I64[Row()] = ms;
      c.Null[Row()] = 0;
      return;
    }
    SetDateTimeOther(aColumn, aValue);
  }
  // A date and/or time of day in parts (as client libraries deliver them), checked and encoded
  // (DateTime storage): a date-only value has zero time fields, a time-only value year, month
  // and day 0. Parts that name no date or time raise "date or time out of range: <value>".
  void SetDateTimeParts(int aColumn, const DateTimeValue& aValue) {
    const DateTimeValue& v = aValue;
    if (static_cast<unsigned>(v.hour) > 23 || static_cast<unsigned>(v.minute) > 59 ||
        static_cast<unsigned>(v.second) > 59 || static_cast<unsigned>(v.millisecond) > 999)
        [[unlikely]]
      PartsOutOfRange(v);
    std::int64_t value =
        ((v.hour * std::int64_t{60} + v.minute) * 60 + v.second) * 1000 + v.millisecond;
    if (v.year != 0 || v.month != 0 || v.day != 0) {
      // Dates of neighbouring rows are mostly in the same month: its first day and length
      // are encoded once per column, and a date of it is that day plus a count of days.
      const MonthCache& month = MonthOf(aColumn, v);
      if (v.day < 1 || v.day > month.Days) [[unlikely]]
        PartsOutOfRange(v);
      value += month.First + (v.day - 1) * kMillisecondsPerDay;
    }
    SetDateTime(aColumn, TDateTime{value});
  }
  void SetText(int aColumn, std::string_view aValue) {  // Text and Bytes
    data_detail::Column& c = Cell(aColumn);
    if (c.Storage != TFieldStorage::Text && c.Storage != TFieldStorage::Bytes)
      return SetTextOther(aColumn, aValue);
    c.Refs[Row()] = c.Bytes.Put(aValue);
    c.Null[Row()] = 0;
    textBytes_ += aValue.size();
  }
  void SetBytes(int aColumn, std::string_view aValue) { SetText(aColumn, aValue); }  // and Text

  // For a reader that takes the records away as they come: once every `aRows` records, or
  // sooner once the records' texts and bytes take more than `aBytes` (at EndRow), `aBatch` is
  // called with the dataset holding them, then they are dropped and the fill goes on in an
  // empty dataset. Only on an open dataset.
  void SetBatches(std::int64_t aRows, std::size_t aBytes, std::function<void()> aBatch);
  // Changes the size of the batches from the next one on.
  void SetBatchRows(std::int64_t aRows) { batchRows_ = aRows > 0 ? aRows : 1; }
  // Lets ChangeToText act on an open dataset: for a dataset of one's own that nothing else
  // reads from (no field pointers kept, no bound controls).
  // Once a batch was taken, ChangeToText raises bramble::Exception instead (the records taken
  // keep the old kind) and LateKindChange tells so.
  void AllowKindChangesWhileOpen() { kindChangesWhileOpen_ = true; }
  bool LateKindChange() const { return lateKindChange_; }

  // Makes a date, time or date-time column a text column of kind `aType` and size `aSize` part
  // way through the fill (for a source whose later values no date kind holds): its field and
  // definition change kind, and every record appended so far keeps its value as the text of
  // the field's AsString ("YYYY-MM-DD", "hh:nn:ss[.zzz]", "YYYY-MM-DD hh:nn:ss[.zzz]"). Only
  // for a field made from its definition, on a dataset being opened.
  void ChangeToText(int aColumn, TFieldType aType, int aSize);

 private:
  data_detail::Column& Cell(int aColumn) {
    data_detail::RowStore* store = dataSet_.store_;
    if (row_ < 0 || static_cast<unsigned>(aColumn) >= static_cast<unsigned>(store->ColumnCount()))
        [[unlikely]]
      BadCell(aColumn);
    return store->Col(aColumn);
  }
  std::size_t Row() const { return static_cast<std::size_t>(row_); }
  // The month of the date a column had last: its first day, encoded, and its length.
  struct MonthCache {
    int Year = -1, Month = -1, Days = 0;
    std::int64_t First = 0;
  };
  const MonthCache& MonthOf(int aColumn, const DateTimeValue& aValue) {
    const auto i = static_cast<std::size_t>(aColumn);
    if (i < months_.size() && months_[i].Year == aValue.year && months_[i].Month == aValue.month)
      return months_[i];
    return NewMonth(aColumn, aValue);
  }
  const MonthCache& NewMonth(int aColumn, const DateTimeValue& aValue);
  [[noreturn, gnu::cold]] static void PartsOutOfRange(const DateTimeValue& aValue);
  [[noreturn, gnu::cold]] void BadCell(int aColumn) const;
  [[noreturn, gnu::cold]] static void NoFields();
  void SetInt64Other(int aColumn, std::int64_t aValue);
  void SetDoubleOther(int aColumn, double aValue);
  void SetTextOther(int aColumn, std::string_view aValue);
  void SetDateTimeOther(int aColumn, TDateTime aValue);
  void SetDecimalOther(int aColumn, std::string_view aText);
  void BatchDone();

  TDataSet& dataSet_;
  data_detail::RowStore* store_ = nullptr;  // the store being filled
  std::int64_t kept_ = 0;  // records kept whatever happens: held before, or finished
  std::int64_t row_ = -1;
  bool open_ = false;
  std::vector<MonthCache> months_;  // by column
  std::int64_t untilBatch_ = -1;    // records until the next batch; negative: no batches
  std::int64_t batchRows_ = 0;
  std::size_t textBytes_ = 0;             // text and bytes set since the last batch
  std::size_t batchBytes_ = SIZE_MAX;     // a batch ends once textBytes_ is beyond this
  std::function<void()> batch_;
  bool kindChangesWhileOpen_ = false;
  bool batchTaken_ = false;
  bool lateKindChange_ = false;
};

}  // namespace bramble

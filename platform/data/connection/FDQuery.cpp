#include "platform/data/connection/FDQuery.h"

#include <functional>
#include <optional>

#include "platform/core/Exception.h"
#include "platform/data/RowAppender.h"
#include "platform/data/connection/FDConnection.h"
#include "platform/data/drivers/Driver.h"

namespace bramble {

void TFDSQLText::Add(const std::string& aLine) {
  if (!text_.empty()) text_ += '\n';
  text_ += aLine;
}

namespace {

// The value calls of a result sink that writes through a TRowAppender, shared by the sinks
// below: `Sink` holds the appender (`rows_`, empty until a result set is read) and sets
// `ignoring_` for the result sets after the first, whose values are dropped.
template <class Sink>
class AppenderSink : public drivers::ResultSink {
 public:
  void Null(size_t i) override {
    if (auto* rows = Writing()) rows->SetNull(Column(i));
  }
  void Int(size_t i, std::int64_t v) override {
    if (auto* rows = Writing()) rows->SetInt64(Column(i), v);
  }
  void Bool(size_t i, bool v) override {
    if (auto* rows = Writing()) rows->SetBoolean(Column(i), v);
  }
  void Float(size_t i, double v) override {
    if (auto* rows = Writing()) rows->SetDouble(Column(i), drivers::FiniteValue(v));
  }
  void Decimal(size_t i, std::string_view text) override {
    if (auto* rows = Writing()) rows->SetDecimal(Column(i), text);
  }
  void DateTime(size_t i, const DateTimeValue& v) override {
    if (auto* rows = Writing()) rows->SetDateTimeParts(Column(i), v);
  }
  void Text(size_t i, std::string_view text) override {
    if (auto* rows = Writing()) rows->SetText(Column(i), text);
  }
  void Bytes(size_t i, std::string_view bytes) override {
    if (auto* rows = Writing()) rows->SetBytes(Column(i), bytes);
  }
  void ChangeToText(size_t i, int size) override {
    if (auto* rows = Writing()) rows->ChangeToText(Column(i), TFieldType::ftWideString, size);
  }
  TRowAppender* Appender() override { return Writing(); }

 private:
  static int Column(size_t i) { return static_cast<int>(i); }
  TRowAppender* Writing() {
    Sink& sink = static_cast<Sink&>(*this);
    return sink.ignoring_ || !sink.rows_ ? nullptr : &*sink.rows_;
  }
};

// Fills a dataset from the first result set of a command: the columns become field
// definitions, the dataset's storage is built from them, and the rows go in through a
// TRowAppender. Later result sets of the same command are read and dropped.
class DataSetSink : public AppenderSink<DataSetSink> {
 public:
  // `buildStore` makes the dataset's storage once the field definitions are set.
  DataSetSink(TDataSet& aDataSet, std::function<void()> buildStore)
      : dataSet_(aDataSet), buildStore_(std::move(buildStore)) {}

  bool HasResult() const { return started_; }

  void BeginResult(std::vector<drivers::ColumnInfo> columns) override {
    if (started_) {
      ignoring_ = true;
      return;
    }
    started_ = true;
    TFieldDefs& defs = dataSet_.FieldDefs();
    defs.Clear();
    for (const auto& c : columns) defs.Add(c.name, c.type, c.size, c.required);
    buildStore_();
    rows_.emplace(dataSet_);
  }
  void BeginRow() override {
    if (ignoring_) return;
    rows_->BeginRow();
    inRow_ = true;
  }
  void EndRow() override {
    if (ignoring_) return;
    rows_->EndRow();
    inRow_ = false;
  }
  // A driver writing through the appender leaves a row half-written on error too; the
  // appender drops every record of a fill that does not finish.

  // Drops a row left half-written by an error.
  void Abandon() {
    if (rows_ && inRow_) rows_->CancelRow();
    rows_.reset();
  }
  void Finish() {
    if (rows_) rows_->Finish();
    rows_.reset();
  }

 private:
  friend class AppenderSink<DataSetSink>;
  TDataSet& dataSet_;
  std::function<void()> buildStore_;
  std::optional<TRowAppender> rows_;
  bool started_ = false;
  bool ignoring_ = false;
  bool inRow_ = false;
};

// Hands the first result set to a TRecordBatches through a dataset of its own, emptied after
// every batch. Later result sets of the command are read and dropped.
class BatchSink : public AppenderSink<BatchSink> {
 public:
  BatchSink(TRecordBatches& aTarget, std::int64_t aFirstBatch, const TFDConnection& aConnection,
            bool aKeepWhole)
      : target_(aTarget),
        firstBatch_(aFirstBatch),
        connection_(aConnection),
        keepWhole_(aKeepWhole) {}

  // A late change of a column's kind stopped the fetch: the records must be fetched again.
  bool MustFetchAgain() const { return rows_ && rows_->LateKindChange(); }

  void BeginResult(std::vector<drivers::ColumnInfo> columns) override {
    if (rows_ || taken_ > 0) {
      ignoring_ = true;
      return;
    }
    // The driver is known once connected, which the command has done by now.
    const bool datesMayTurn = drivers::DatesMayTurnToText(connection_.DriverName());
    bool hasDates = false;
    TFieldDefs& defs = batch_.FieldDefs();
    defs.Clear();
    for (const auto& c : columns) {
      defs.Add(c.name, c.type, c.size, c.required);
      using enum TFieldType;
      hasDates = hasDates || c.type == ftDate || c.type == ftTime || c.type == ftDateTime;
    }
    // Where a late change cannot be undone by fetching again, nothing is given before the end.
    const bool keepWhole = datesMayTurn && hasDates && (keepWhole_ || !canRunAgain_);
    batch_.Open();
    rows_.emplace(batch_);
    // A change before the first batch is given acts on the batch's own dataset.
    rows_->AllowKindChangesWhileOpen();
    if (!keepWhole) rows_->SetBatches(firstBatch_, kBatchTextBytes, [this] { TakeBatch(); });
  }
  void BeginRow() override {
    if (ignoring_) return;
    rows_->BeginRow();
  }
  void EndRow() override {
    if (!ignoring_) rows_->EndRow();
  }
  // ChangeToText is refused once a batch was taken (its records hold the column's old kind):
  // the caller then fetches again (MustFetchAgain).
  void CanRunAgain(bool aOnlyReads) override { canRunAgain_ = aOnlyReads; }

  // After the command ran: the last records (or, for the first call, none).
  std::int64_t Finish() {
    if (!rows_) batch_.Open();  // no result set: no fields, no records
    if (rows_) rows_->Finish();
    const std::int64_t left = batch_.RecordCount();
    if (left > 0 || taken_ == 0) TakeBatch();
    rows_.reset();
    return records_;
  }

 private:
  friend class AppenderSink<BatchSink>;
  // A batch ends sooner when its texts and bytes take this much: large values (documents,
  // images) go a few at a time.
  static constexpr std::size_t kBatchTextBytes = std::size_t{1} << 20;

  void TakeBatch() {
    const std::int64_t next = target_.Take(batch_);
    records_ += batch_.RecordCount();
    ++taken_;
    if (rows_) rows_->SetBatchRows(next);
  }

  TRecordBatches& target_;
  const std::int64_t firstBatch_;
  const TFDConnection& connection_;
  const bool keepWhole_;
  bool canRunAgain_ = false;
  TFDMemTable batch_;
  std::optional<TRowAppender> rows_;  // declared after batch_: destroyed before it
  std::int64_t taken_ = 0;
  std::int64_t records_ = 0;
  bool ignoring_ = false;
};

}  // namespace

TFDQuery::TFDQuery() = default;
TFDQuery::TFDQuery(TFDConnection* aConnection) : connection_(aConnection) {}
TFDQuery::~TFDQuery() = default;

TFDConnection& TFDQuery::CheckConnection() const {
  if (!connection_) throw Exception("Query has no connection");
  return *connection_;
}

void TFDQuery::Open(const std::string& aSql) {
  Close();
  sql_.SetText(aSql);
  Open();
}

void TFDQuery::ExecSQL() {
  CheckConnection().ExecSQL(sql_.Text());
}

void TFDQuery::ExecSQL(const std::string& aSql) {
  sql_.SetText(aSql);
  ExecSQL();
}

void TFDQuery::OpenCursor() {
  TFDConnection& connection = CheckConnection();
  // The fields come from the result set, not from an earlier one
  FieldDefs().Clear();
  DataSetSink sink(*this, [this] { TFDMemTable::OpenCursor(); });
  try {
    connection.Execute(sql_.Text(), &sink);
  } catch (...) {
    sink.Abandon();
    throw;
  }
  sink.Finish();
  // No result set: the command ran; the dataset opens with no fields and no records.
  if (!sink.HasResult()) TFDMemTable::OpenCursor();
}

}  // namespace bramble

namespace bramble {

std::int64_t TFDQuery::FetchInBatches(TRecordBatches& aTarget, std::int64_t aFirstBatch,
                                      bool aKeepWhole) {
  Close();
  TFDConnection& connection = CheckConnection();
  BatchSink sink(aTarget, aFirstBatch, connection, aKeepWhole);
  try {
    connection.Execute(sql_.Text(), &sink);
  } catch (...) {
    // (the driver may have raised the sink's TFetchAgain again as a plain error)
    if (sink.MustFetchAgain()) throw TFetchAgain();
    throw;
  }
  return sink.Finish();
}

}  // namespace bramble

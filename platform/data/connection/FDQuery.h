#pragma once
// A query of the data-access layer: an SQL text run on a TFDConnection. Open runs the text
// (connecting on demand), fetches every row of its first result set into memory and is then
// an in-memory dataset like TFDMemTable; ExecSQL runs a statement without keeping rows. Each
// command is committed on its own.
#include <cstdint>
#include <string>

#include "platform/core/Exception.h"
#include "platform/data/MemTable.h"

namespace bramble {

class TFDConnection;

// The SQL text of a query, held as lines; the whole text is one command.
class TFDSQLText {
 public:
  void Clear() { text_.clear(); }
  // Appends a line.
  void Add(const std::string& aLine);
  const std::string& Text() const { return text_; }
  void SetText(std::string aText) { text_ = std::move(aText); }

 private:
  std::string text_;
};

// Raised by TFDQuery::FetchInBatches when the records must be fetched again, kept whole.
class TFetchAgain : public Exception {
 public:
  TFetchAgain() : Exception("A column turned into text after records were given: fetch again") {}
};

// Takes the records of a query's first result set a batch at a time (TFDQuery::FetchInBatches).
class TRecordBatches {
 public:
  virtual ~TRecordBatches() = default;
  // `aBatch` is open with the result's fields and holds the next records; they are dropped
  // when this returns. The first call may hold no records (a result without rows, or a
  // command without a result set: then no fields either); later calls hold at least one.
  // Returns how many records the next batch should hold at most.
  virtual std::int64_t Take(TDataSet& aBatch) = 0;
};

class TFDQuery : public TFDMemTable {
 public:
  TFDQuery();
  explicit TFDQuery(TFDConnection* aConnection);
  ~TFDQuery() override;

  // The connection the query runs on (not owned).
  TFDConnection* Connection() const { return connection_; }
  void SetConnection(TFDConnection* aConnection) { connection_ = aConnection; }

  TFDSQLText& SQL() { return sql_; }
  const TFDSQLText& SQL() const { return sql_; }

  // Open with the SQL text replaced by `aSql` (closing first when open).
  void Open(const std::string& aSql);
  using TDataSet::Open;
  // Runs the SQL text as a statement whose rows, if any, are not kept. The dataset is left as
  // it is. Errors raise bramble::Exception with the database's message.
  void ExecSQL();
  void ExecSQL(const std::string& aSql);
  // Runs the SQL text and hands the rows of its first result set to `aTarget` as they are
  // fetched, in batches of at most `aFirstBatch` records at first (then as Take asks), without
  // keeping them: the query itself stays closed. Returns the number of records. The same
  // fields, values and errors as Open; an error raised by Take stops the fetch and is raised
  // again. Where a date or time column may still turn into text (see
  // drivers::DatesMayTurnToText) and a late change would rewrite records already given, the
  // fetch stops with TFetchAgain when the command only reads, so that the caller drops what
  // it was given and fetches again with `aKeepWhole`; a command that writes, or any command
  // with `aKeepWhole`, keeps the records until the end and gives them in one batch.
  std::int64_t FetchInBatches(TRecordBatches& aTarget, std::int64_t aFirstBatch, bool aKeepWhole = false);

 protected:
  // Runs the SQL text and fills the records. A command that returns no result set (INSERT,
  // UPDATE, DDL) runs once and leaves the dataset open with no fields and no records.
  void OpenCursor() override;

 private:
  TFDConnection& CheckConnection() const;

  TFDConnection* connection_ = nullptr;
  TFDSQLText sql_;
};

}  // namespace bramble

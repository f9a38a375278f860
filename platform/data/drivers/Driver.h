#pragma once
// The narrow interface between the connection/query layer and one database kind's client
// library. A driver connects, runs one command text at a time (committing it on its own) and
// pushes the rows of every result set into a ResultSink as typed values.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/DateTime.h"
#include "platform/data/FieldType.h"
#include "platform/data/RowAppender.h"

namespace bramble::drivers {

// Everything a driver needs to open a connection. Empty texts and a port of 0 mean "the
// kind's default" (local connection, default port, UTF-8).
struct ConnectParams {
  std::string server;
  int port = 0;
  std::string characterSet;
  std::string database;
  std::string userName;
  std::string password;
  std::string vendorLib;  // client library to load; empty: the system's default for the kind
  // Kinds whose database is a local file (SQLite): folders that every database file the
  // session opens, also one named from SQL, must lie in (empty: anywhere), and whether the
  // session may create a missing one.
  std::vector<std::string> allowedFolders{};  // braces: initialisers that stop above stay valid
  bool mayCreateFiles = true;
};

// Scale reported for decimals whose type fixes none (e.g. a plain "numeric"): enough for the
// values such columns usually hold; digits beyond it are kept by the value text itself.
constexpr int kUnboundedDecimalScale = 16;

// One column of a result set. `size` is the character count of bounded text, the scale of
// exact decimals, and 0 for every other kind.
struct ColumnInfo {
  std::string name;
  TFieldType type = TFieldType::ftUnknown;
  int size = 0;
  bool required = false;  // NOT NULL, when the database says so
};

using bramble::DateTimeValue;

// Receives result sets. Every row calls BeginRow, then exactly one value call per column in
// column order, then EndRow. The value call matches the column's kind:
//   ftSmallint/ftInteger/ftLargeint -> Int, ftBoolean -> Bool, ftSingle/ftFloat -> Float,
//   ftFMTBcd/ftCurrency -> Decimal (plain decimal text such as "-12.50"),
//   ftDate/ftTime/ftDateTime -> DateTime, text kinds -> Text (UTF-8), ftBlob -> Bytes;
//   Null for a NULL of any kind.
// A date or time column may turn into text part way through the rows (ChangeToText): from
// then on its values come as Text.
class ResultSink {
 public:
  virtual ~ResultSink() = default;
  // A result set begins. A command may give several; a sink decides what to keep (the query
  // keeps the first and reads the later ones' rows without keeping them).
  virtual void BeginResult(std::vector<ColumnInfo> columns) = 0;
  virtual void BeginRow() = 0;
  virtual void Null(size_t column) = 0;
  virtual void Int(size_t column, std::int64_t value) = 0;
  virtual void Bool(size_t column, bool value) = 0;
  virtual void Float(size_t column, double value) = 0;
  virtual void Decimal(size_t column, std::string_view text) = 0;
  virtual void DateTime(size_t column, const DateTimeValue& value) = 0;
  virtual void Text(size_t column, std::string_view utf8) = 0;
  virtual void Bytes(size_t column, std::string_view bytes) = 0;
  virtual void EndRow() = 0;
  // Column `column` (a date or time kind) becomes ftWideString of `size` for the rest of the
  // result set: the rows given so far keep their values as their texts. Called between value
  // calls of a row, before the column's value in it. A sink that keeps no rows ignores it.
  virtual void ChangeToText(size_t /*column*/, int /*size*/) {}
  // Said right before BeginResult by kinds that can tell: true when every statement of the
  // command up to this result set only reads, so that running the command again changes
  // nothing in the database. Kinds that cannot tell say nothing.
  virtual void CanRunAgain(bool /*onlyReads*/) {}
  // A sink that keeps the rows of the current result set in a dataset may hand out its
  // appender: a driver then writes the rows through DirectRows below, straight into the
  // dataset's column storage, instead of making one virtual call per value. Null (the
  // default, and for result sets a sink does not keep): the driver makes the calls above.
  // Asked after each BeginResult.
  virtual TRowAppender* Appender() { return nullptr; }
};

[[noreturn, gnu::cold]] void RaiseNotFinite(double value);
// Infinities and NaN: no JSON number holds them, so a query refuses them (naming the value and
// telling to select it as text) whichever answer was asked for, and both answers agree.
inline double FiniteValue(double value) {
  if (!std::isfinite(value)) [[unlikely]]
    RaiseNotFinite(value);
  return value;
}

// The value calls of ResultSink made on a sink's appender, with what the dataset sink does for
// each: a driver's row loop written once for `ResultSink&` and `DirectRows&` fills the dataset
// either way with the same values and the same errors.
struct DirectRows {
  TRowAppender& rows;
  void BeginRow() { rows.BeginRow(); }
  void EndRow() { rows.EndRow(); }
  void Null(size_t column) { rows.SetNull(Index(column)); }
  void Int(size_t column, std::int64_t value) { rows.SetInt64(Index(column), value); }
  void Bool(size_t column, bool value) { rows.SetBoolean(Index(column), value); }
  void Float(size_t column, double value) { rows.SetDouble(Index(column), FiniteValue(value)); }
  void Decimal(size_t column, std::string_view text) { rows.SetDecimal(Index(column), text); }
  void DateTime(size_t column, const DateTimeValue& value) {
    rows.SetDateTimeParts(Index(column), value);
  }
  void Text(size_t column, std::string_view utf8) { rows.SetText(Index(column), utf8); }
  void Bytes(size_t column, std::string_view bytes) { rows.SetBytes(Index(column), bytes); }
  void ChangeToText(size_t column, int size) {
    rows.ChangeToText(Index(column), TFieldType::ftWideString, size);
  }

 private:
  static int Index(size_t column) { return static_cast<int>(column); }
};

[[noreturn, gnu::cold]] void RaiseInColumn(const ColumnInfo& column, const std::exception& error);

// Hands one value of `column` over through `emit`; an error raised meanwhile (a text the
// column's field kind cannot hold, a value out of its range) is raised again naming the
// column, so the message says which column and which value stopped the query.
template <typename Emit>
void EmitInColumn(const ColumnInfo& column, Emit&& emit) {
  try {
    emit();
  } catch (const std::exception& e) {
    RaiseInColumn(column, e);
  }
}

class Connection;
std::unique_ptr<Connection> OpenConnection(const std::string& driverId,
                                           const ConnectParams& params);

// One open database session.
class Connection {
 public:
  // Closing is the kind's destructor; the session leaves the open count after it.
  virtual ~Connection() {
    if (openCount_) openCount_->fetch_sub(1, std::memory_order_relaxed);
  }
  // Runs the whole text as one command and commits it. Rows of result sets go to `sink`
  // when one is given (and are discarded otherwise). Errors raise bramble::Exception
  // carrying the database's own message.
  virtual void Execute(const std::string& sql, ResultSink* sink) = 0;

  // Hooks for keeping a session open between users (see connection/ConnectionPool.h).
  //
  // Brings the session back to the state of a new one: rolls back an open transaction and
  // drops everything a user may have left in it (settings, variables, temporary tables,
  // prepared statements, locks). The last step may be left under way (sent, its answer not
  // yet read) for Reusable to complete. False when the kind has no reliable way to do that,
  // or when it failed; the session must then be closed. Never throws.
  virtual bool Reset() noexcept { return false; }
  // Called when an idle session is to serve again: completes what Reset left under way and
  // tells whether the session is usable, without a round trip of its own: the reset worked,
  // the session is not broken and the server has sent nothing since (a server that shut down
  // or dropped the session leaves its last words or the end of the stream on the socket).
  // False: the session must be closed. Never throws.
  virtual bool Reusable() noexcept { return false; }
  // True when what Reset left under way has finished on the server, so that Reusable will not
  // wait for it; looks at what has arrived without waiting. Never throws.
  virtual bool ResetDone() noexcept { return true; }
  // Asks the server to stop the command that Execute is running on this session on another
  // thread, and returns without waiting for it (Execute then fails with the database's
  // message). Safe from any thread while the session is alive; the session counts as broken
  // from then on, so it is closed rather than kept for another user. Kinds without a way to
  // stop a running command only mark the session. Never throws.
  void Cancel() noexcept {
    cancelled_ = true;
    Interrupt();
  }
  // Set once an error showed the session itself unusable (connection lost, server gone,
  // protocol out of step), as opposed to an error of one command, or once it was cancelled.
  bool Broken() const { return broken_ || cancelled_; }
  std::chrono::steady_clock::time_point OpenedAt() const { return openedAt_; }

 protected:
  void MarkBroken() { broken_ = true; }
  // The kind's own way of stopping the running command, called by Cancel from any thread.
  virtual void Interrupt() noexcept {}

 private:
  friend std::unique_ptr<Connection> OpenConnection(const std::string&, const ConnectParams&);

  bool broken_ = false;
  std::atomic<bool> cancelled_ = false;
  std::atomic<std::int64_t>* openCount_ = nullptr;  // its kind's count of open sessions
  const std::chrono::steady_clock::time_point openedAt_ = std::chrono::steady_clock::now();
};

// True when nothing waits to be read on the socket `fd` and its peer has not closed it: an
// idle session's socket that turned readable holds the server's goodbye.
bool IdleSocketQuiet(int fd) noexcept;

// The driver identifiers known to OpenConnection: "FB", "IB", "PG", "MySQL", "MSSQL", "SQLite".
bool IsKnownDriver(const std::string& driverId);

// True for the kinds whose date and time columns may turn into text part way through a result
// set (ResultSink::ChangeToText): "SQLite".
bool DatesMayTurnToText(const std::string& driverId);

// Loads the kind's client library and connects. Raises bramble::Exception on failure.
std::unique_ptr<Connection> OpenConnection(const std::string& driverId,
                                           const ConnectParams& params);

// Sessions of one kind opened by OpenConnection and not yet closed (in use or kept idle);
// 0 for an unknown kind. Any thread.
std::int64_t OpenSessionCount(const std::string& driverId);

// Connect functions of the individual drivers (one source file each).
std::unique_ptr<Connection> ConnectSQLite(const ConnectParams& params);
std::unique_ptr<Connection> ConnectPostgres(const ConnectParams& params);
std::unique_ptr<Connection> ConnectMySQL(const ConnectParams& params);
std::unique_ptr<Connection> ConnectFirebird(const ConnectParams& params,
                                            const char* defaultLibrary);
std::unique_ptr<Connection> ConnectMSSQL(const ConnectParams& params);

}  // namespace bramble::drivers

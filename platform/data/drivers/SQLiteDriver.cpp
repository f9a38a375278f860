// SQLite: the database is a file path (":memory:" for a private in-memory database), opened
// with libsqlite3 loaded at run time. SQLite types are affinities of declared type names, so
// the column kinds come from the declared type and, for expressions, from the first value.
#include <sqlite3.h>

#include <cmath>
#include <cstdio>

#include "platform/core/AsciiCase.h"
#include "platform/core/Exception.h"
#include "platform/data/ValueText.h"
#include "platform/data/drivers/ClientLibrary.h"
#include "platform/data/drivers/Driver.h"
#include "platform/data/drivers/SQLiteFileGuard.h"
#include "platform/data/drivers/Transcoder.h"

namespace bramble::drivers {

namespace {

constexpr const char* kDefaultLibrary = "libsqlite3.so.0";
constexpr int kBusyTimeoutMs = 10000;  // waits for another connection's write lock
constexpr int kExpressionTextSize = 255;

struct SQLiteApi {
  decltype(&::sqlite3_open_v2) sqlite3_open_v2;
  decltype(&::sqlite3_close_v2) sqlite3_close_v2;
  decltype(&::sqlite3_errmsg) sqlite3_errmsg;
  decltype(&::sqlite3_busy_timeout) sqlite3_busy_timeout;
  decltype(&::sqlite3_interrupt) sqlite3_interrupt;
  decltype(&::sqlite3_prepare_v2) sqlite3_prepare_v2;
  decltype(&::sqlite3_step) sqlite3_step;
  decltype(&::sqlite3_finalize) sqlite3_finalize;
  decltype(&::sqlite3_stmt_readonly) sqlite3_stmt_readonly;
  decltype(&::sqlite3_column_count) sqlite3_column_count;
  decltype(&::sqlite3_column_name) sqlite3_column_name;
  decltype(&::sqlite3_column_decltype) sqlite3_column_decltype;
  decltype(&::sqlite3_column_type) sqlite3_column_type;
  decltype(&::sqlite3_column_value) sqlite3_column_value;
  decltype(&::sqlite3_value_type) sqlite3_value_type;
  decltype(&::sqlite3_value_int64) sqlite3_value_int64;
  decltype(&::sqlite3_value_double) sqlite3_value_double;
  decltype(&::sqlite3_value_text) sqlite3_value_text;
  decltype(&::sqlite3_value_blob) sqlite3_value_blob;
  decltype(&::sqlite3_value_bytes) sqlite3_value_bytes;
  // Optional: a library built without them cannot confine a session's files.
  decltype(&::sqlite3_set_authorizer) sqlite3_set_authorizer = nullptr;
  decltype(&::sqlite3_db_config) sqlite3_db_config = nullptr;

  explicit SQLiteApi(const ClientLibrary& lib) {
    BRAMBLE_BIND(lib, sqlite3_open_v2);
    BRAMBLE_BIND(lib, sqlite3_close_v2);
    BRAMBLE_BIND(lib, sqlite3_errmsg);
    BRAMBLE_BIND(lib, sqlite3_busy_timeout);
    BRAMBLE_BIND(lib, sqlite3_interrupt);
    BRAMBLE_BIND(lib, sqlite3_prepare_v2);
    BRAMBLE_BIND(lib, sqlite3_step);
    BRAMBLE_BIND(lib, sqlite3_finalize);
    BRAMBLE_BIND(lib, sqlite3_stmt_readonly);
    BRAMBLE_BIND(lib, sqlite3_column_count);
    BRAMBLE_BIND(lib, sqlite3_column_name);
    BRAMBLE_BIND(lib, sqlite3_column_decltype);
    BRAMBLE_BIND(lib, sqlite3_column_type);
    BRAMBLE_BIND(lib, sqlite3_column_value);
    BRAMBLE_BIND(lib, sqlite3_value_type);
    BRAMBLE_BIND(lib, sqlite3_value_int64);
    BRAMBLE_BIND(lib, sqlite3_value_double);
    BRAMBLE_BIND(lib, sqlite3_value_text);
    BRAMBLE_BIND(lib, sqlite3_value_blob);
    BRAMBLE_BIND(lib, sqlite3_value_bytes);
    lib.TryBind(sqlite3_set_authorizer, "sqlite3_set_authorizer");
    lib.TryBind(sqlite3_db_config, "sqlite3_db_config");
    // The library counts the memory it allocates under one process-wide lock, taken on every
    // allocation: queries running at once on different cores spend their time queueing for
    // it. Nothing here reads the counts. Only possible before the library's first use; a
    // library some other part of the process set up already keeps its counting.
    decltype(&::sqlite3_config) sqlite3_config = nullptr;
    lib.TryBind(sqlite3_config, "sqlite3_config");
    if (sqlite3_config) sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  }
};

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

// The kind of a column from its declared type ("VARCHAR(20)", "NUMERIC(12,2)", "BIGINT", …).
// DATE, TIME and DATETIME columns hold what the application stored: ISO texts, Julian day
// numbers or Unix seconds, read into the date kinds. Applications also store texts that are no
// such value (durations such as "25:00:00", "", "0000-00-00"): the first of them in a column
// turns it into text for the whole result (see EmitDateText).
// Returns ftUnknown when the name says nothing (expressions, untyped columns).
ColumnInfo MapDeclaredType(std::string name, const char* declared) {
  ColumnInfo c{std::move(name)};
  if (!declared || !*declared) return c;
  std::string type = Upper(declared);
  int args[2] = {-1, -1};
  if (auto open = type.find('('); open != std::string::npos) {
    std::sscanf(type.c_str() + open + 1, "%d , %d", &args[0], &args[1]);
    type.erase(open);
  }
  while (!type.empty() && type.back() == ' ') type.pop_back();
  auto is = [&](std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (type == n) return true;
    return false;
  };
  auto has = [&](const char* part) { return type.find(part) != std::string::npos; };
  using enum TFieldType;
  if (is({"BOOL", "BOOLEAN"})) {
    c.type = ftBoolean;
  } else if (is({"TINYINT", "SMALLINT", "INT2"})) {
    c.type = ftSmallint;
  } else if (is({"INT", "INTEGER", "MEDIUMINT", "INT4"})) {
    c.type = ftInteger;
  } else if (is({"BIGINT", "INT8", "INT64",
                 "UNSIGNED BIG INT"})) {  // NOLINT(bugprone-branch-clone)
    // The usual 64-bit names, listed here; the catch-all for other integer names maps the same.
    c.type = ftLargeint;
  } else if (is({"FLOAT4", "SINGLE"})) {
    c.type = ftSingle;
  } else if (is({"REAL", "FLOAT", "FLOAT8", "DOUBLE", "DOUBLE PRECISION"})) {
    c.type = ftFloat;  // SQLite stores every real as 8 bytes
  } else if (is({"NUMERIC", "DECIMAL", "NUMBER"})) {
    if (args[0] > 0) {
      c.type = ftFMTBcd;
      c.size = args[1] > 0 ? args[1] : 0;
    } else {
      c.type = ftFloat;  // no declared scale: SQLite keeps such values as integers or reals
    }
  } else if (is({"MONEY", "CURRENCY", "SMALLMONEY"})) {
    c.type = ftCurrency;
  } else if (is({"DATE"})) {
    c.type = ftDate;
  } else if (is({"TIME"})) {
    c.type = ftTime;
  } else if (is({"DATETIME", "TIMESTAMP"})) {
    c.type = ftDateTime;
  } else if (has("BLOB") || has("BINARY") || is({"BYTEA", "IMAGE"})) {
    c.type = ftBlob;
  } else if ((has("CHAR") || has("VARYING")) && args[0] > 0) {
    c.type = ftWideString;
    c.size = args[0];
  } else if (has("INT")) {
    c.type = ftLargeint;  // other integer affinities hold 64-bit values
  } else {
    c.type = ftWideMemo;  // TEXT, CLOB, JSON, XML, unbounded CHAR and every unknown name
  }
  return c;
}

// The kind of an expression column, from the storage class of its first value.
ColumnInfo MapStorageClass(std::string name, int storageClass) {
  ColumnInfo c{std::move(name)};
  switch (storageClass) {
    case SQLITE_INTEGER:
      c.type = TFieldType::ftLargeint;
      break;
    case SQLITE_FLOAT:
      c.type = TFieldType::ftFloat;
      break;
    case SQLITE_BLOB:
      c.type = TFieldType::ftBlob;
      break;
    case SQLITE_TEXT:
      c.type = TFieldType::ftWideString;
      c.size = kExpressionTextSize;
      break;
    default:
      c.type = TFieldType::ftWideMemo;
      break;  // NULL or no row: nothing to go by
  }
  return c;
}

class SQLiteConnection : public Connection {
 public:
  SQLiteConnection(std::shared_ptr<const SQLiteApi> api, const ConnectParams& params)
      : api_(std::move(api)), guard_(params.allowedFolders, params.mayCreateFiles) {
    const std::string& path = params.database;
    if (guard_.Active()) {
      if (std::string refusal = guard_.Refusal(path.c_str()); !refusal.empty())
        throw Exception(refusal);
      if (!api_->sqlite3_set_authorizer)
        throw Exception(
            "The SQLite library has no authorizer: the files SQL names cannot be confined");
    }
    // NOMUTEX: a connection is used by one thread at a time, so SQLite need not lock on
    // every call (a measurable share of a large fetch). Without CREATE, databases that SQL
    // attaches are not created either (ATTACH opens with the session's flags).
    int rc = api_->sqlite3_open_v2(
        path.c_str(), &db_,
        SQLITE_OPEN_READWRITE | (guard_.MayCreate() ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_URI |
            SQLITE_OPEN_NOMUTEX,
        nullptr);
    if (rc != SQLITE_OK) {
      std::string message = db_ ? api_->sqlite3_errmsg(db_) : "out of memory";
      api_->sqlite3_close_v2(db_);
      db_ = nullptr;
      throw Exception(message + (path.empty() ? "" : ": " + path));
    }
    api_->sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    LockDown();
  }
  ~SQLiteConnection() override { api_->sqlite3_close_v2(db_); }

  void Execute(const std::string& sql, ResultSink* sink) override {
    // SQLite reads a statement only up to a NUL and would never get past it.
    if (sql.find('\0') != std::string::npos) throw Exception("SQL text contains a NUL character");
    const char* tail = sql.c_str();
    const char* end = tail + sql.size();
    // The text may hold several statements: run them in order, each committing on its own.
    onlyReads_ = true;
    while (tail < end) {
      sqlite3_stmt* raw = nullptr;
      const char* next = nullptr;
      if (api_->sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &raw, &next) !=
          SQLITE_OK)
        Fail();
      tail = next;
      if (!raw) continue;  // blanks or a comment
      Statement stmt{api_.get(), raw};
      onlyReads_ = onlyReads_ && api_->sqlite3_stmt_readonly(raw) != 0;
      RunStatement(raw, sink);
    }
  }

 private:
  struct Statement {
    const SQLiteApi* api;
    sqlite3_stmt* stmt;
    ~Statement() { api->sqlite3_finalize(stmt); }
  };

  // The step running on another thread returns SQLITE_INTERRUPT ("interrupted").
  void Interrupt() noexcept override { api_->sqlite3_interrupt(db_); }

  // A statement the file guard refused fails with the guard's reason.
  [[noreturn]] void Fail() {
    std::string refusal = guard_.TakeRefusal();
    throw Exception(refusal.empty() ? std::string(api_->sqlite3_errmsg(db_)) : refusal);
  }

  // SQL never loads extensions nor hands SQLite a tokenizer's address (fts3_tokenizer with two
  // arguments calls code at any address it is given); with file rules set, the guard checks
  // every file SQL names.
  void LockDown() {
    if (api_->sqlite3_db_config) {
      api_->sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
      api_->sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    }
    if (guard_.Active() && api_->sqlite3_set_authorizer(db_, &SQLiteFileGuard::Authorize,
                                                        &guard_) != SQLITE_OK) {
      std::string message = api_->sqlite3_errmsg(db_);
      api_->sqlite3_close_v2(db_);
      db_ = nullptr;
      throw Exception(message);
    }
  }

  void RunStatement(sqlite3_stmt* stmt, ResultSink* sink) {
    int columns = api_->sqlite3_column_count(stmt);
    int rc = api_->sqlite3_step(stmt);
    if (columns > 0 && sink && (rc == SQLITE_ROW || rc == SQLITE_DONE)) {
      columns_.clear();
      for (int i = 0; i < columns; ++i) {
        ColumnInfo c = MapDeclaredType(api_->sqlite3_column_name(stmt, i),
                                       api_->sqlite3_column_decltype(stmt, i));
        if (c.type == TFieldType::ftUnknown)
          c = MapStorageClass(std::move(c.name),
                              rc == SQLITE_ROW ? api_->sqlite3_column_type(stmt, i) : SQLITE_NULL);
        columns_.push_back(c);
      }
      sink->CanRunAgain(onlyReads_);
      sink->BeginResult(columns_);
    }
    if (columns > 0 && sink && rc == SQLITE_ROW) {
      // Straight into the dataset when the sink keeps its rows in one.
      if (TRowAppender* rows = sink->Appender()) {
        DirectRows direct{*rows};
        rc = FetchRows(stmt, columns, direct);
      } else {
        rc = FetchRows(stmt, columns, *sink);
      }
    }
    while (rc == SQLITE_ROW) rc = api_->sqlite3_step(stmt);  // rows nobody keeps
    if (rc != SQLITE_DONE) Fail();
  }

  // Reads the current row and every later one into `out` (a ResultSink or DirectRows);
  // returns the last step's result.
  template <typename Out>
  int FetchRows(sqlite3_stmt* stmt, int columns, Out& out) {
    int rc = SQLITE_ROW;
    for (; rc == SQLITE_ROW; rc = api_->sqlite3_step(stmt)) {
      out.BeginRow();
      for (int i = 0; i < columns; ++i) {
        // One value object per cell: its type and contents are read from it without the
        // statement lookups that every sqlite3_column_* call makes again.
        sqlite3_value* value = api_->sqlite3_column_value(stmt, i);
        EmitInColumn(columns_[i], [&] { EmitValue(value, i, out); });
      }
      out.EndRow();
    }
    return rc;
  }

  // Hands one value to the sink in its column's kind. SQLite lets any column hold any value,
  // so a value that does not convert without loss is an error rather than a silent change.
  template <typename Out>
  void EmitValue(sqlite3_value* value, int i, Out& sink) {
    const ColumnInfo& column = columns_[i];
    int storage = api_->sqlite3_value_type(value);
    if (storage == SQLITE_NULL) return sink.Null(i);
    auto text = [&] { return Text(value); };
    // (EmitInColumn puts the column's name in front)
    auto wrongValue = [&](const char* what) -> Exception {
      return Exception(std::string("cannot read ") + what + " from value '" +
                       std::string(text().substr(0, 64)) + "'");
    };
    using enum TFieldType;
    switch (column.type) {
      case ftSmallint:
      case ftInteger:
      case ftLargeint: {
        std::int64_t v;
        if (storage == SQLITE_INTEGER) {
          v = api_->sqlite3_value_int64(value);
        } else if (storage == SQLITE_FLOAT) {
          double d = api_->sqlite3_value_double(value);
          if (d != std::trunc(d) || std::fabs(d) > 9.2e18) throw wrongValue("an integer");
          v = static_cast<std::int64_t>(d);
        } else {
          try {
            v = ParseInt64(text());
          } catch (const Exception&) {
            throw wrongValue("an integer");
          }
        }
        std::int64_t limit = column.type == ftSmallint  ? 32767
                             : column.type == ftInteger ? 2147483647
                                                        : INT64_MAX;
        if (v > limit || v < -limit - 1) throw wrongValue("an integer of the column's size");
        return sink.Int(i, v);
      }
      case ftBoolean:
        if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
          return sink.Bool(i, api_->sqlite3_value_double(value) != 0);
        if (EqualsIgnoringCase(text(), "true") || EqualsIgnoringCase(text(), "t"))
          return sink.Bool(i, true);
        if (EqualsIgnoringCase(text(), "false") || EqualsIgnoringCase(text(), "f"))
          return sink.Bool(i, false);
        throw wrongValue("a boolean");
      case ftSingle:
      case ftFloat:
        if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
          return sink.Float(i, api_->sqlite3_value_double(value));
        double number;
        try {
          number = ParseDouble(text());
        } catch (const Exception&) {
          throw wrongValue("a number");
        }
        return sink.Float(i, number);  // (a text such as 'NaN' reads as no finite number)
      case ftFMTBcd:
      case ftCurrency:
        if (storage == SQLITE_INTEGER)
          return sink.Decimal(i, std::to_string(api_->sqlite3_value_int64(value)));
        if (storage == SQLITE_FLOAT) {
          // SQLite keeps declared decimals as binary reals: print them at the column's scale
          int scale = column.type == ftCurrency ? 4 : column.size;
          return sink.Decimal(i, FixedDecimal(api_->sqlite3_value_double(value), scale, decimal_));
        }
        try {
          return sink.Decimal(i, CanonicalDecimal(text()));
        } catch (const Exception&) {
          throw wrongValue("a decimal");
        }
      case ftDate:
      case ftTime:
      case ftDateTime:
        if (storage == SQLITE_TEXT) return EmitDateText(value, i, sink);
        return sink.DateTime(i, ReadDateTime(value, storage, column));
      case ftBlob: {
        const void* p = api_->sqlite3_value_blob(value);
        return sink.Bytes(
            i, std::string_view(static_cast<const char*>(p), api_->sqlite3_value_bytes(value)));
      }
      default:
        return sink.Text(i, text());
    }
  }

  // A text in a date or time column. One that is no value of the column's kind (or out of
  // its range) makes the column text from here on, the rows read so far keeping their values
  // as texts, so that the query answers every row instead of failing on it. The try block
  // costs nothing while the texts are dates.
  template <typename Out>
  void EmitDateText(sqlite3_value* value, int i, Out& sink) {
    try {
      return sink.DateTime(i, ReadDateTime(value, SQLITE_TEXT, columns_[i]));
    } catch (const Exception&) {
    }
    std::string_view text = Text(value);
    sink.ChangeToText(i, kExpressionTextSize);
    columns_[i].type = TFieldType::ftWideString;
    columns_[i].size = kExpressionTextSize;
    sink.Text(i, text);
  }

  // The text of a value that is not NULL. SQLite gives no text only when it ran out of memory
  // making one (converting a number or another encoding): an error, not an empty text.
  std::string_view Text(sqlite3_value* value) {
    const char* p = reinterpret_cast<const char*>(api_->sqlite3_value_text(value));
    if (!p) throw Exception("out of memory reading a value");
    return std::string_view(p, static_cast<size_t>(api_->sqlite3_value_bytes(value)));
  }

  // Dates are stored as ISO texts, Julian day numbers (reals) or Unix seconds (integers).
  // (The parts are made in place: copying them whole right after they were written field by
  // field stalls on every date.)
  DateTimeValue ReadDateTime(sqlite3_value* value, int storage, const ColumnInfo& column) {
    DateTimeValue v = storage == SQLITE_INTEGER || storage == SQLITE_FLOAT
                          ? JulianDay(value, storage)
                      : column.type == TFieldType::ftTime ? ParseTime(Text(value))
                                                          : ParseDateTime(Text(value));
    if (column.type == TFieldType::ftDate) v.hour = v.minute = v.second = v.millisecond = 0;
    if (column.type == TFieldType::ftTime) v.year = v.month = v.day = 0;
    return v;
  }

  // A Julian day number (real) or Unix seconds (integer) in parts.
  DateTimeValue JulianDay(sqlite3_value* value, int storage) {
    DateTimeValue v;
    double days = storage == SQLITE_INTEGER
                      ? static_cast<double>(api_->sqlite3_value_int64(value)) / 86400.0 + 2440587.5
                      : api_->sqlite3_value_double(value);
    // Julian day 2440587.5 is 1970-01-01 00:00
    double fromEpoch = (days - 2440587.5) * 86400000.0;
    auto ms = static_cast<std::int64_t>(std::llround(fromEpoch));
    std::int64_t day = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
    std::int64_t msOfDay = ms - day * 86400000;
    CivilFromDays(day, v.year, v.month, v.day);
    v.hour = static_cast<int>(msOfDay / 3600000);
    v.minute = static_cast<int>(msOfDay / 60000 % 60);
    v.second = static_cast<int>(msOfDay / 1000 % 60);
    v.millisecond = static_cast<int>(msOfDay % 1000);
    return v;
  }

  std::shared_ptr<const SQLiteApi> api_;
  SQLiteFileGuard guard_;  // lives as long as the session, whose authorizer points at it
  sqlite3* db_ = nullptr;
  std::vector<ColumnInfo> columns_;
  bool onlyReads_ = true;  // every statement of the command so far only reads
  DecimalText decimal_;  // text of the decimal being handed over
};

}  // namespace

std::unique_ptr<Connection> ConnectSQLite(const ConnectParams& params) {
  auto api = LoadClientApi<SQLiteApi>(params.vendorLib, kDefaultLibrary);
  return std::make_unique<SQLiteConnection>(std::move(api), params);
}

}  // namespace bramble::drivers

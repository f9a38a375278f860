// Microsoft SQL Server through FreeTDS's db-lib (libsybdb) loaded at run time. db-lib reports
// errors through process-wide callbacks; they append to the message list of the calling
// thread's current operation, so concurrent connections on other threads stay apart.
//
// Column types and the field kinds they arrive as:
//   tinyint, smallint -> ftSmallint; int -> ftInteger; bigint -> ftLargeint; bit -> ftBoolean
//   real -> ftSingle; float -> ftFloat
//   decimal(p,s), numeric(p,s) -> ftFMTBcd, size s, every digit kept
//   smallmoney, money -> ftCurrency, exact to the ten-thousandth
//   date -> ftDate; time(s) -> ftTime; smalldatetime, datetime, datetime2(s) -> ftDateTime:
//     fractions of a second finer than the millisecond are cut (datetime's 1/300 s steps are
//     rounded to the nearest millisecond, as the server shows them); every value of these
//     types fits (time holds no durations beyond a day, and no date is infinite)
//   datetimeoffset(s) -> ftWideString, size 26 (plus s + 1 when s > 0), the server's own text
//     "YYYY-MM-DD hh:mm:ss[.fffffff] +hh:mm": the local time and its offset exactly, which no
//     date-time kind could hold
//   char(n), varchar(n), nchar(n), nvarchar(n) -> ftWideString, size n
//   varchar(max), nvarchar(max), text, ntext, xml -> ftWideMemo
//   binary, varbinary, varbinary(max), image -> ftBlob
//   uniqueidentifier -> ftWideString, size 36
//   sql_variant -> ftWideMemo, but a value that is not NULL fails the query naming the column:
//     db-lib hands out its bytes without saying which type they are
//   anything else (CLR types) -> ftWideMemo holding db-lib's text of the value
#include <sybdb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "platform/core/Exception.h"
#include "platform/data/ValueText.h"
#include "platform/data/drivers/ClientLibrary.h"
#include "platform/data/drivers/DeadPeer.h"
#include "platform/data/drivers/Driver.h"

namespace bramble::drivers {

namespace {

constexpr const char* kDefaultLibrary = "libsybdb.so.5";
constexpr int kDefaultPort = 1433;
constexpr int kLoginTimeoutSeconds = 15;
constexpr int kMaxInformationalSeverity = 10;         // server messages above this are errors
constexpr int kDaysFrom1900To1970 = 25567;            // db-lib dates count days from 1900-01-01
constexpr int kMaxBoundedTextLength = 8000;           // longer character columns are (max) types
constexpr int kUtf8BytesPerChar = 4;                  // db-lib sizes character columns for this
constexpr std::int64_t kTicksPerMillisecond = 10000;  // DBDATETIMEALL time: 100 ns units
constexpr int kGuidTextLength = 36;
constexpr int kOffsetTextLength = 26;  // "YYYY-MM-DD hh:mm:ss +hh:mm"

// Type codes that db-lib reports but sybdb.h does not name: the TDS 7 forms of the character
// and binary types (as the server declares them) and the types without a db-lib equivalent.
enum : int {
  kUniqueIdentifier = 36,
  kTdsVarBinary = 165,
  kTdsVarChar = 167,
  kTdsBinary = 173,
  kTdsChar = 175,
  kTdsNVarChar = 231,
  kTdsNChar = 239,
  kTdsVariant = 98,
};

thread_local std::string* tCurrentMessages = nullptr;

// A server may send messages without end; the text kept for one operation stops here.
constexpr std::size_t kMaxMessageBytes = std::size_t{64} * 1024;
constexpr std::string_view kMessagesCut = "\n(further messages cut)";
constexpr std::string_view kMessageLost = "\n(a message was lost: out of memory)";

// Adds one message to the current operation's text, up to kMaxMessageBytes, saying once when
// the rest was cut. Runs inside db-lib's callbacks, so nothing may throw out of it: a failed
// allocation marks the message as lost instead.
void AppendMessage(std::string_view first, std::string_view oserr = {}) noexcept {
  std::string& text = *tCurrentMessages;
  try {
    if (text.size() >= kMaxMessageBytes) {
      if (!text.ends_with(kMessagesCut)) text += kMessagesCut;
      return;
    }
    if (!text.empty()) text += '\n';
    text += first;
    if (!oserr.empty()) {
      text += " (";
      text += oserr;
      text += ')';
    }
    if (text.size() > kMaxMessageBytes) {
      text.resize(kMaxMessageBytes);
      text += kMessagesCut;
    }
  } catch (...) {
    // The capacity for this marker is usually there already; if not, an empty text still
    // fails the operation with its fallback message.
    try {
      if (!text.ends_with(kMessageLost)) text += kMessageLost;
    } catch (...) {
    }
  }
}

int OnError(DBPROCESS*, int, int dberr, int oserr, char* dberrstr, char* oserrstr) noexcept {
  // SYBESMSG only points at the server's messages, which OnMessage has collected already
  if (tCurrentMessages && dberr != SYBESMSG)
    AppendMessage(dberrstr ? dberrstr : "unknown error",
                  oserr != 0 && oserrstr ? std::string_view(oserrstr) : std::string_view());
  return INT_CANCEL;
}

int OnMessage(DBPROCESS*, DBINT, int, int severity, char* msgtext, char*, char*, int) noexcept {
  if (tCurrentMessages && severity > kMaxInformationalSeverity && msgtext) AppendMessage(msgtext);
  return 0;
}

struct TdsApi {
  decltype(&::dbinit) dbinit;
  decltype(&::dberrhandle) dberrhandle;
  decltype(&::dbmsghandle) dbmsghandle;
  decltype(&::dbsetlogintime) dbsetlogintime;
  decltype(&::dblogin) dblogin;
  decltype(&::dbloginfree) dbloginfree;
  decltype(&::dbsetlname) dbsetlname;
  decltype(&::dbsetlversion) dbsetlversion;
  decltype(&::tdsdbopen) tdsdbopen;
  decltype(&::dbclose) dbclose;
  decltype(&::dbcmd) dbcmd;
  decltype(&::dbsqlexec) dbsqlexec;
  decltype(&::dbresults) dbresults;
  decltype(&::dbnumcols) dbnumcols;
  decltype(&::dbcolinfo) dbcolinfo;
  decltype(&::dbcoltype) dbcoltype;
  decltype(&::dbcollen) dbcollen;
  decltype(&::dbnextrow) dbnextrow;
  decltype(&::dbdata) dbdata;
  decltype(&::dbdatlen) dbdatlen;
  decltype(&::dbconvert) dbconvert;
  decltype(&::dbcancel) dbcancel;
  decltype(&::dbiordesc) dbiordesc;

  explicit TdsApi(const ClientLibrary& lib) {
    BRAMBLE_BIND(lib, dbinit);
    BRAMBLE_BIND(lib, dberrhandle);
    BRAMBLE_BIND(lib, dbmsghandle);
    BRAMBLE_BIND(lib, dbsetlogintime);
    BRAMBLE_BIND(lib, dblogin);
    BRAMBLE_BIND(lib, dbloginfree);
    BRAMBLE_BIND(lib, dbsetlname);
    BRAMBLE_BIND(lib, dbsetlversion);
    BRAMBLE_BIND(lib, tdsdbopen);
    BRAMBLE_BIND(lib, dbclose);
    BRAMBLE_BIND(lib, dbcmd);
    BRAMBLE_BIND(lib, dbsqlexec);
    BRAMBLE_BIND(lib, dbresults);
    BRAMBLE_BIND(lib, dbnumcols);
    BRAMBLE_BIND(lib, dbcolinfo);
    BRAMBLE_BIND(lib, dbcoltype);
    BRAMBLE_BIND(lib, dbcollen);
    BRAMBLE_BIND(lib, dbnextrow);
    BRAMBLE_BIND(lib, dbdata);
    BRAMBLE_BIND(lib, dbdatlen);
    BRAMBLE_BIND(lib, dbconvert);
    BRAMBLE_BIND(lib, dbcancel);
    BRAMBLE_BIND(lib, dbiordesc);
    // Global set-up, once per library, under the API cache's lock
    if (dbinit() == FAIL) throw Exception("cannot initialise client library " + lib.Name());
    dberrhandle(OnError);
    dbmsghandle(OnMessage);
    dbsetlogintime(kLoginTimeoutSeconds);
  }
};

// Collects the callbacks' messages for the duration of one db-lib call sequence.
class MessageScope {
 public:
  MessageScope() : previous_(tCurrentMessages) { tCurrentMessages = &messages_; }
  ~MessageScope() { tCurrentMessages = previous_; }
  [[noreturn]] void Fail(const char* fallback) {
    throw Exception(messages_.empty() ? fallback : messages_);
  }
  // Raises the errors reported so far: the server reports an error that ends a statement
  // after its rows through the message callback alone.
  void FailOnErrors() {
    if (!messages_.empty()) throw Exception(messages_);
  }

 private:
  std::string messages_;
  std::string* previous_;
};

// The character types as dbcoltype may report them (db-lib folds them all into SYBCHAR).
bool IsCharacterType(int type) {
  switch (type) {
    case SYBCHAR:
    case SYBVARCHAR:
    case SYBNVARCHAR:
    case kTdsChar:
    case kTdsVarChar:
    case kTdsNChar:
    case kTdsNVarChar:
      return true;
    default:
      return false;
  }
}

// The column as db-lib describes it: `type` as dbcoltype gives it (every character type is
// SYBCHAR, the long ones and xml SYBTEXT), `length` as dbcollen gives it. The length of
// character columns is counted in the client character set's bytes: db-lib sizes them for
// the longest character of that set (UTF-8 here), whatever the server's encoding.
ColumnInfo MapType(const DBCOL& col, int type, DBINT length) {
  ColumnInfo c{col.Name};
  c.required = !col.Null;
  using enum TFieldType;
  switch (type) {
    case SYBINT1:
    case SYBINT2:
      c.type = ftSmallint;  // tinyint is 0..255
      break;
    case SYBINT4:
      c.type = ftInteger;
      break;
    case SYBINT8:
      c.type = ftLargeint;
      break;
    case SYBBIT:
    case SYBBITN:
      c.type = ftBoolean;
      break;
    case SYBREAL:
      c.type = ftSingle;
      break;
    case SYBFLT8:
      c.type = ftFloat;
      break;
    case SYBDECIMAL:
    case SYBNUMERIC:
      c.type = ftFMTBcd;
      c.size = col.Scale;
      break;
    case SYBMONEY:
    case SYBMONEY4:
      c.type = ftCurrency;
      break;
    case SYBDATETIME:
    case SYBDATETIME4:
    case SYBMSDATETIME2:
      c.type = ftDateTime;
      break;
    case SYBMSDATETIMEOFFSET:
      c.type = ftWideString;
      c.size = kOffsetTextLength + (col.Scale > 0 ? col.Scale + 1 : 0);
      break;
    case SYBMSDATE:
      c.type = ftDate;
      break;
    case SYBMSTIME:
      c.type = ftTime;
      break;
    case kUniqueIdentifier:
      c.type = ftWideString;
      c.size = kGuidTextLength;
      break;
    case SYBTEXT:
    case SYBNTEXT:
      c.type = ftWideMemo;  // text, ntext, xml
      break;
    case SYBBINARY:
    case SYBVARBINARY:
    case kTdsBinary:
    case kTdsVarBinary:
    case SYBIMAGE:
      c.type = ftBlob;
      break;
    default:
      if (!IsCharacterType(type)) {
        c.type = ftWideMemo;  // converted to text
        break;
      }
      if (length > 0 && length / kUtf8BytesPerChar <= kMaxBoundedTextLength) {
        c.type = ftWideString;
        c.size = length / kUtf8BytesPerChar;
      } else {
        c.type = ftWideMemo;  // varchar(max), nvarchar(max)
      }
      break;
  }
  return c;
}

// How a column's values are read from db-lib's buffers.
enum class ValueForm {
  kInteger,  // 1 (unsigned), 2, 4 or 8 bytes
  kBoolean,
  kFloat,       // 4 or 8 bytes
  kMoney,       // DBMONEY or DBMONEY4
  kDecimal,     // DBDECIMAL, through db-lib's text
  kOldDate,     // DBDATETIME or DBDATETIME4
  kNewDate,     // DBDATETIMEALL of date, time and datetime2
  kOffsetDate,  // DBDATETIMEALL of datetimeoffset, as text
  kText,        // bytes in the client character set
  kBytes,
  kConverted,   // anything else, through db-lib's text
  kUnreadable,  // sql_variant
};

ValueForm FormOf(const ColumnInfo& column, int type) {
  using enum TFieldType;
  if (type == SYBMSDATETIMEOFFSET) return ValueForm::kOffsetDate;
  if (type == kTdsVariant) return ValueForm::kUnreadable;
  switch (column.type) {
    case ftSmallint:
    case ftInteger:
    case ftLargeint:
      return ValueForm::kInteger;
    case ftBoolean:
      return ValueForm::kBoolean;
    case ftSingle:
    case ftFloat:
      return ValueForm::kFloat;
    case ftCurrency:
      return ValueForm::kMoney;
    case ftFMTBcd:
      return ValueForm::kDecimal;
    case ftDate:
    case ftTime:
    case ftDateTime:
      return type == SYBDATETIME || type == SYBDATETIME4 ? ValueForm::kOldDate
                                                         : ValueForm::kNewDate;
    case ftBlob:
      return ValueForm::kBytes;
    default:
      break;
  }
  return IsCharacterType(type) || type == SYBTEXT || type == SYBNTEXT ? ValueForm::kText
                                                                      : ValueForm::kConverted;
}

class TdsConnection : public Connection {
 public:
  TdsConnection(std::shared_ptr<const TdsApi> api, const ConnectParams& p) : api_(std::move(api)) {
    MessageScope scope;
    LOGINREC* login = api_->dblogin();
    if (!login) scope.Fail("out of memory");
    api_->dbsetlname(login, p.userName.c_str(), DBSETUSER);
    api_->dbsetlname(login, p.password.c_str(), DBSETPWD);
    api_->dbsetlname(login, "Bramble", DBSETAPP);
    // Text travels as UCS-2 or in the column's own code page; db-lib converts it to the client
    // character set, and the program's text is UTF-8 whatever set the parameters name.
    api_->dbsetlname(login, "UTF-8", DBSETCHARSET);
    if (!p.database.empty()) api_->dbsetlname(login, p.database.c_str(), DBSETDBNAME);
    api_->dbsetlversion(login, DBVERSION_74);
    std::string server = p.server.empty() ? "localhost" : p.server;
    // "host:port"; a named instance ("host\instance") finds its own port
    if (server.find('\\') == std::string::npos)
      server += ":" + std::to_string(p.port != 0 ? p.port : kDefaultPort);
    proc_ = api_->tdsdbopen(login, server.c_str(), 1);
    api_->dbloginfree(login);
    if (!proc_) scope.Fail("cannot connect to the server");
    // The login time bounds the login; later reads have no timeout (see DeadPeer.h).
    EnableDeadPeerDetection(api_->dbiordesc(proc_));
  }
  ~TdsConnection() override { api_->dbclose(proc_); }

  void Execute(const std::string& sql, ResultSink* sink) override {
    MessageScope scope;
    try {
      Run(sql, sink, scope);
    } catch (...) {
      // Whatever the server still has to send for this batch is dropped, so the session
      // can run the next command.
      api_->dbcancel(proc_);
      throw;
    }
  }

 private:
  struct Column {
    ColumnInfo info;
    int type;
    ValueForm form;
  };

  void Run(const std::string& sql, ResultSink* sink, MessageScope& scope) {
    if (api_->dbcmd(proc_, sql.c_str()) == FAIL || api_->dbsqlexec(proc_) == FAIL)
      scope.Fail("command failed");
    RETCODE rc;
    while ((rc = api_->dbresults(proc_)) != NO_MORE_RESULTS) {
      if (rc == FAIL) scope.Fail("command failed");
      int n = api_->dbnumcols(proc_);
      if (n == 0) continue;
      DescribeColumns(n, scope);
      if (sink) {
        std::vector<ColumnInfo> infos;
        for (const Column& c : columns_) infos.push_back(c.info);
        sink->BeginResult(std::move(infos));
      }
      STATUS row;
      while ((row = api_->dbnextrow(proc_)) != NO_MORE_ROWS) {
        if (row == FAIL) scope.Fail("fetch failed");
        if (row != REG_ROW || !sink) continue;
        sink->BeginRow();
        for (int i = 0; i < n; ++i) EmitValue(i, *sink);
        sink->EndRow();
      }
      scope.FailOnErrors();
    }
    scope.FailOnErrors();
  }

  void DescribeColumns(int n, MessageScope& scope) {
    columns_.clear();
    for (int i = 1; i <= n; ++i) {
      DBCOL col{};
      col.SizeOfStruct = sizeof col;
      if (api_->dbcolinfo(proc_, CI_REGULAR, i, 0, &col) == FAIL)
        scope.Fail("cannot describe a result column");
      int type = api_->dbcoltype(proc_, i);
      ColumnInfo info = MapType(col, type, api_->dbcollen(proc_, i));
      ValueForm form = FormOf(info, type);
      columns_.push_back({std::move(info), type, form});
    }
  }

  template <class T>
  static T Read(const BYTE* data) {
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
  }

  [[noreturn]] void Unreadable(const Column& column) {
    if (column.type == kTdsVariant)
      throw Exception("column " + column.info.name +
                      ": the client library cannot tell the type of a sql_variant value; "
                      "convert the column to a definite type");
    throw Exception("cannot read the value of column " + column.info.name + " (type " +
                    std::to_string(column.type) + ")");
  }

  // db-lib's text of a value, in a buffer as large as that text can become: hexadecimal digits
  // of binary data take two characters per byte, other values far fewer.
  std::string ConvertToText(const Column& column, const BYTE* data, DBINT length) {
    constexpr size_t kNumberText = 64;
    constexpr size_t kMaxText = std::numeric_limits<DBINT>::max();
    std::string text(std::min(2 * static_cast<size_t>(length) + kNumberText, kMaxText), '\0');
    DBINT n =
        api_->dbconvert(proc_, column.type, data, length, SYBCHAR,
                        reinterpret_cast<BYTE*>(text.data()), static_cast<DBINT>(text.size()));
    if (n < 0) Unreadable(column);
    text.resize(static_cast<size_t>(n));
    return text;
  }

  static std::int64_t MoneyUnits(const BYTE* data, DBINT length) {
    if (length == sizeof(DBMONEY4)) return Read<DBMONEY4>(data).mny4;
    DBMONEY m = Read<DBMONEY>(data);
    return static_cast<std::int64_t>(
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(m.mnyhigh)) << 32 | m.mnylow);
  }

  DateTimeValue OldDate(const Column& column, const BYTE* data, DBINT length) {
    DBDATETIME dt{};
    if (column.type == SYBDATETIME) {
      dt = Read<DBDATETIME>(data);
    } else if (api_->dbconvert(proc_, column.type, data, length, SYBDATETIME,
                               reinterpret_cast<BYTE*>(&dt), sizeof dt) < 0) {
      Unreadable(column);
    }
    DateTimeValue v;
    if (column.info.type != TFieldType::ftTime)
      CivilFromDays(dt.dtdays - kDaysFrom1900To1970, v.year, v.month, v.day);
    if (column.info.type != TFieldType::ftDate) {
      // dttime counts 1/300 s since midnight
      auto ms = static_cast<std::int64_t>(std::llround(dt.dttime * 10.0 / 3.0));
      v.hour = static_cast<int>(ms / 3600000);
      v.minute = static_cast<int>(ms / 60000 % 60);
      v.second = static_cast<int>(ms / 1000 % 60);
      v.millisecond = static_cast<int>(ms % 1000);
    }
    return v;
  }

  // date, time, datetime2 and datetimeoffset: a day count from 1900-01-01 and the time of day
  // in 100 ns units, exactly as the server sent them.
  static DateTimeValue NewDate(const DBDATETIMEALL& dt) {
    DateTimeValue v;
    if (dt.has_date) CivilFromDays(dt.date - kDaysFrom1900To1970, v.year, v.month, v.day);
    if (dt.has_time) {
      std::uint64_t ms = dt.time / static_cast<std::uint64_t>(kTicksPerMillisecond);
      v.hour = static_cast<int>(ms / 3600000);
      v.minute = static_cast<int>(ms / 60000 % 60);
      v.second = static_cast<int>(ms / 1000 % 60);
      v.millisecond = static_cast<int>(ms % 1000);
    }
    return v;
  }

  // "YYYY-MM-DD hh:mm:ss[.fffffff] +hh:mm" with as many decimals as the column's scale. db-lib
  // holds the value in UTC beside its offset; the text shows the local time, as the server does.
  static std::string OffsetDateText(DBDATETIMEALL dt, int scale) {
    constexpr std::int64_t kTicksPerMinute = kTicksPerMillisecond * 1000 * 60;
    constexpr std::int64_t kTicksPerDay = kTicksPerMinute * 60 * 24;
    std::int64_t local = static_cast<std::int64_t>(dt.time) + dt.offset * kTicksPerMinute;
    std::int64_t dayShift = local < 0 ? -1 : local >= kTicksPerDay ? 1 : 0;
    dt.date = static_cast<DBINT>(dt.date + dayShift);
    dt.time = static_cast<DBUBIGINT>(local - dayShift * kTicksPerDay);
    DateTimeValue v = NewDate(dt);
    char text[64];
    int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", v.year, v.month,
                          v.day, v.hour, v.minute, v.second);
    if (scale > 0) {
      char fraction[16];
      std::snprintf(fraction, sizeof fraction, "%07llu",
                    static_cast<unsigned long long>(dt.time % (1000 * kTicksPerMillisecond)));
      n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ".%.*s", scale, fraction);
    }
    int offset = std::abs(dt.offset);
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " %c%02d:%02d",
                  dt.offset < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
  }

  void EmitValue(int i, ResultSink& sink) {
    const BYTE* data = api_->dbdata(proc_, i + 1);
    DBINT length = api_->dbdatlen(proc_, i + 1);
    if (!data) return sink.Null(i);
    const Column& column = columns_[i];
    switch (column.form) {
      case ValueForm::kInteger:
        switch (length) {
          case 1:
            return sink.Int(i, Read<std::uint8_t>(data));
          case 2:
            return sink.Int(i, Read<std::int16_t>(data));
          case 4:
            return sink.Int(i, Read<std::int32_t>(data));
          case 8:
            return sink.Int(i, Read<std::int64_t>(data));
          default:
            Unreadable(column);
        }
      case ValueForm::kBoolean:
        return sink.Bool(i, data[0] != 0);
      case ValueForm::kFloat:
        return sink.Float(
            i, length == 4 ? static_cast<double>(Read<float>(data)) : Read<double>(data));
      case ValueForm::kMoney:
        return sink.Decimal(i, ScaledToDecimal(MoneyUnits(data, length), 4));
      case ValueForm::kDecimal:
        return sink.Decimal(i, CanonicalDecimal(ConvertToText(column, data, length)));
      case ValueForm::kOldDate:
        return sink.DateTime(i, OldDate(column, data, length));
      case ValueForm::kNewDate:
      case ValueForm::kOffsetDate: {
        if (length != sizeof(DBDATETIMEALL)) Unreadable(column);
        auto dt = Read<DBDATETIMEALL>(data);
        if (column.form == ValueForm::kNewDate) return sink.DateTime(i, NewDate(dt));
        int scale =
            column.info.size > kOffsetTextLength ? column.info.size - kOffsetTextLength - 1 : 0;
        return sink.Text(i, OffsetDateText(dt, scale));
      }
      case ValueForm::kText:
        return sink.Text(
            i, std::string_view(reinterpret_cast<const char*>(data), static_cast<size_t>(length)));
      case ValueForm::kBytes:
        return sink.Bytes(
            i, std::string_view(reinterpret_cast<const char*>(data), static_cast<size_t>(length)));
      case ValueForm::kConverted:
        return sink.Text(i, ConvertToText(column, data, length));
      case ValueForm::kUnreadable:
        Unreadable(column);
    }
  }

  std::shared_ptr<const TdsApi> api_;
  DBPROCESS* proc_ = nullptr;
  std::vector<Column> columns_;
};

}  // namespace

std::unique_ptr<Connection> ConnectMSSQL(const ConnectParams& params) {
  auto api = LoadClientApi<TdsApi>(params.vendorLib, kDefaultLibrary);
  return std::make_unique<TdsConnection>(std::move(api), params);
}

}  // namespace bramble::drivers

// PostgreSQL through libpq loaded at run time. Rows arrive in single-row mode (one small
// result per row instead of the whole result set in one block), in libpq's text format.
#include <libpq-fe.h>

#include "platform/core/Exception.h"
#include "platform/data/ValueText.h"
#include "platform/data/drivers/ClientLibrary.h"
#include "platform/data/drivers/DeadPeer.h"
#include "platform/data/drivers/Driver.h"
#include "platform/data/drivers/Transcoder.h"

namespace bramble::drivers {

namespace {

constexpr const char* kDefaultLibrary = "libpq.so.5";
constexpr const char* kConnectTimeoutSeconds = "15";
// Server settings the value parsers rely on: ISO dates, hex bytea, round-trip floats.
constexpr const char* kSessionOptions =
    "-c DateStyle=ISO,YMD -c bytea_output=hex -c extra_float_digits=3";
constexpr int kTimeTextWidth = 15;    // "24:00:00.000000"
constexpr int kTimeTzTextWidth = 24;  // "24:00:00.000000+15:59:59"
constexpr int kVarHeader = 4;  // type modifiers of char/varchar/numeric carry a 4-byte header

// Type OIDs (pg_type.oid) of the built-in types mapped to their own kinds.
enum Oid : unsigned {
  kBool = 16,
  kBytea = 17,
  kChar = 18,
  kName = 19,
  kInt8 = 20,
  kInt2 = 21,
  kInt4 = 23,
  kText = 25,
  kOid = 26,
  kJson = 114,
  kXml = 142,
  kFloat4 = 700,
  kFloat8 = 701,
  kMoney = 790,
  kBpchar = 1042,
  kVarchar = 1043,
  kDate = 1082,
  kTime = 1083,
  kTimestamp = 1114,
  kTimestampTz = 1184,
  kTimeTz = 1266,
  kNumeric = 1700,
  kUuid = 2950,
  kJsonb = 3802,
};

struct PgApi {
  decltype(&::PQconnectdbParams) PQconnectdbParams;
  decltype(&::PQstatus) PQstatus;
  decltype(&::PQerrorMessage) PQerrorMessage;
  decltype(&::PQfinish) PQfinish;
  decltype(&::PQsetNoticeProcessor) PQsetNoticeProcessor;
  decltype(&::PQsendQuery) PQsendQuery;
  decltype(&::PQsetSingleRowMode) PQsetSingleRowMode;
  decltype(&::PQgetResult) PQgetResult;
  decltype(&::PQresultStatus) PQresultStatus;
  decltype(&::PQresultErrorMessage) PQresultErrorMessage;
  decltype(&::PQclear) PQclear;
  decltype(&::PQntuples) PQntuples;
  decltype(&::PQnfields) PQnfields;
  decltype(&::PQfname) PQfname;
  decltype(&::PQftype) PQftype;
  decltype(&::PQfmod) PQfmod;
  decltype(&::PQgetvalue) PQgetvalue;
  decltype(&::PQgetlength) PQgetlength;
  decltype(&::PQgetisnull) PQgetisnull;
  decltype(&::PQputCopyEnd) PQputCopyEnd;
  decltype(&::PQgetCopyData) PQgetCopyData;
  decltype(&::PQfreemem) PQfreemem;
  decltype(&::PQexec) PQexec;
  decltype(&::PQgetCancel) PQgetCancel;
  decltype(&::PQfreeCancel) PQfreeCancel;
  decltype(&::PQcancel) PQcancel;
  decltype(&::PQsocket) PQsocket;
  decltype(&::PQtransactionStatus) PQtransactionStatus;
  decltype(&::PQconsumeInput) PQconsumeInput;
  decltype(&::PQisBusy) PQisBusy;

  explicit PgApi(const ClientLibrary& lib) {
    BRAMBLE_BIND(lib, PQconnectdbParams);
    BRAMBLE_BIND(lib, PQstatus);
    BRAMBLE_BIND(lib, PQerrorMessage);
    BRAMBLE_BIND(lib, PQfinish);
    BRAMBLE_BIND(lib, PQsetNoticeProcessor);
    BRAMBLE_BIND(lib, PQsendQuery);
    BRAMBLE_BIND(lib, PQsetSingleRowMode);
    BRAMBLE_BIND(lib, PQgetResult);
    BRAMBLE_BIND(lib, PQresultStatus);
    BRAMBLE_BIND(lib, PQresultErrorMessage);
    BRAMBLE_BIND(lib, PQclear);
    BRAMBLE_BIND(lib, PQntuples);
    BRAMBLE_BIND(lib, PQnfields);
    BRAMBLE_BIND(lib, PQfname);
    BRAMBLE_BIND(lib, PQftype);
    BRAMBLE_BIND(lib, PQfmod);
    BRAMBLE_BIND(lib, PQgetvalue);
    BRAMBLE_BIND(lib, PQgetlength);
    BRAMBLE_BIND(lib, PQgetisnull);
    BRAMBLE_BIND(lib, PQputCopyEnd);
    BRAMBLE_BIND(lib, PQgetCopyData);
    BRAMBLE_BIND(lib, PQfreemem);
    BRAMBLE_BIND(lib, PQexec);
    BRAMBLE_BIND(lib, PQgetCancel);
    BRAMBLE_BIND(lib, PQfreeCancel);
    BRAMBLE_BIND(lib, PQcancel);
    BRAMBLE_BIND(lib, PQsocket);
    BRAMBLE_BIND(lib, PQtransactionStatus);
    BRAMBLE_BIND(lib, PQconsumeInput);
    BRAMBLE_BIND(lib, PQisBusy);
  }
};

// libpq's messages end in a line break: dropped with the blanks before it (value texts are
// never trimmed of line breaks, see core/Blanks.h).
std::string Trimmed(const char* text) {
  std::string out = text ? text : "";
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The kind of a result column from its type OID and type modifier. Dates and time stamps are
// date kinds (microseconds cut to milliseconds, the zone of a timestamptz dropped, its text
// being in the session's zone already); what those kinds cannot hold is an error (see
// DateInRange). time and timetz, intervals and every other type travel as their text.
// numeric's NaN and infinities are no decimal: an error naming the column and the value.
ColumnInfo MapType(const char* name, Oid oid, int fmod) {
  ColumnInfo c{name};
  using enum TFieldType;
  switch (oid) {
    case kBool:
      c.type = ftBoolean;
      break;
    case kInt2:
      c.type = ftSmallint;
      break;
    case kInt4:
      c.type = ftInteger;
      break;
    case kInt8:
    case kOid:
      c.type = ftLargeint;
      break;
    case kFloat4:
      c.type = ftSingle;
      break;
    case kFloat8:
      c.type = ftFloat;
      break;
    case kNumeric:
      c.type = ftFMTBcd;
      // numeric(p,s) carries ((p << 16) | s) + 4; plain numeric has no fixed scale
      c.size = fmod >= kVarHeader ? (fmod - kVarHeader) & 0xFFFF : kUnboundedDecimalScale;
      break;
    case kMoney:
      c.type = ftCurrency;
      break;
    case kBpchar:
    case kVarchar:
      if (fmod > kVarHeader) {
        c.type = ftWideString;
        c.size = fmod - kVarHeader;
      } else {
        c.type = ftWideMemo;  // varchar without a length, bpchar of an expression
      }
      break;
    case kChar:
      c.type = ftWideString;
      c.size = 1;
      break;
    case kName:
      c.type = ftWideString;
      c.size = 63;
      break;
    case kUuid:
      c.type = ftWideString;
      c.size = 36;
      break;
    case kDate:
      c.type = ftDate;
      break;
    case kTime:
    case kTimeTz:
      // 00:00:00 to 24:00:00 to the microsecond (and a zone): kept as the server's text, since
      // a time-of-day field holds neither 24:00:00 nor microseconds.
      c.type = ftWideString;
      c.size = oid == kTime ? kTimeTextWidth : kTimeTzTextWidth;
      break;
    case kTimestamp:
    case kTimestampTz:
      c.type = ftDateTime;
      break;
    case kBytea:
      c.type = ftBlob;
      break;
    default:
      c.type = ftWideMemo;
      break;  // text, json, xml, intervals, arrays, network types, …
  }
  return c;
}

// The date kinds hold 0001-01-01 to 9999-12-31. The server's other dates (infinity and
// -infinity, dates before Christ, years past 9999) stop the query with this error rather than
// changing into a date they are not; the user can select such a column as text.
std::string_view DateInRange(std::string_view text) {
  const bool beyond = text.empty() || text[0] < '0' || text[0] > '9' ||
                      (text.size() > 4 && text[4] >= '0' && text[4] <= '9') ||
                      text.ends_with(" BC");
  if (beyond) [[unlikely]]
    throw Exception("'" + std::string(text.substr(0, 64)) +
                    "' is outside the dates a date field holds (0001-01-01 to 9999-12-31); "
                    "select it as text to read it");
  return text;
}

// money prints as the server's currency format (e.g. "-$1,234.56"): keep sign, digits and point.
std::string MoneyToDecimal(std::string_view text) {
  std::string plain;
  bool negative = false;
  for (char c : text) {
    if (c == '-' || c == '(') negative = true;
    if ((c >= '0' && c <= '9') || c == '.') plain.push_back(c);
  }
  return CanonicalDecimal((negative ? "-" : "") + plain);
}

void IgnoreNotice(void*, const char*) {}

class PgConnection : public Connection {
 public:
  PgConnection(std::shared_ptr<const PgApi> api, const ConnectParams& p)
      : api_(std::move(api)), text_(p.characterSet, CharsetDialect::kPostgres) {
    std::string port = p.port != 0 ? std::to_string(p.port) : "";
    std::string encoding = IsUtf8Name(p.characterSet) ? "UTF8" : p.characterSet;
    const std::string timeout = kConnectTimeoutSeconds, options = kSessionOptions;
    const std::string keepalive = "1", idle = std::to_string(kKeepAliveIdleSeconds),
                      interval = std::to_string(kKeepAliveIntervalSeconds), probes = std::to_string(kKeepAliveProbes);
    std::vector<const char*> keys, values;
    auto add = [&](const char* key, const std::string& value) {
      if (value.empty()) return;  // libpq's default for this setting
      keys.push_back(key);
      values.push_back(value.c_str());
    };
    add("host", p.server);
    add("port", port);
    add("dbname", p.database);
    add("user", p.userName);
    add("password", p.password);
    add("client_encoding", encoding);
    add("connect_timeout", timeout);  // bounds the whole login, not only the TCP connect
    // reads after login: dead-peer detection, no timeout (see DeadPeer.h)
    add("keepalives", keepalive);
    add("keepalives_idle", idle);
    add("keepalives_interval", interval);
    add("keepalives_count", probes);
    add("options", options);
    keys.push_back(nullptr);
    values.push_back(nullptr);
    conn_ = api_->PQconnectdbParams(keys.data(), values.data(), 0);
    if (!conn_) throw Exception("out of memory");
    if (api_->PQstatus(conn_) != CONNECTION_OK) {
      std::string message = Message(api_->PQerrorMessage(conn_));
      api_->PQfinish(conn_);
      throw Exception(message);
    }
    // libpq prints server notices on stderr unless told otherwise
    api_->PQsetNoticeProcessor(conn_, IgnoreNotice, nullptr);
    cancel_ = api_->PQgetCancel(conn_);
  }
  ~PgConnection() override {
    if (cancel_) api_->PQfreeCancel(cancel_);
    api_->PQfinish(conn_);
  }

  void Execute(const std::string& sql, ResultSink* sink) override {
    // libpq takes the text up to a NUL: the rest would be dropped without a word.
    if (sql.find('\0') != std::string::npos) throw Exception("SQL text contains a NUL character");
    std::string converted = text_.Identity() ? std::string() : text_.FromUtf8(sql);
    if (!api_->PQsendQuery(conn_, text_.Identity() ? sql.c_str() : converted.c_str()))
      Fail(Message(api_->PQerrorMessage(conn_)));
    if (sink) api_->PQsetSingleRowMode(conn_);
    std::string error;
    bool described = false;
    // Every result must be read, even after an error, before the connection is usable again.
    while (PGresult* result = api_->PQgetResult(conn_)) {
      try {
        switch (api_->PQresultStatus(result)) {
          case PGRES_SINGLE_TUPLE:
          case PGRES_TUPLES_OK:
            if (sink && error.empty()) {
              if (!described) Describe(result, *sink);
              EmitRows(result, *sink);
            }
            // the zero-row TUPLES_OK closes a result set of the single-row mode
            if (api_->PQresultStatus(result) == PGRES_TUPLES_OK)
              described = false;
            else
              described = true;
            break;
          case PGRES_FATAL_ERROR:
          case PGRES_BAD_RESPONSE:
            if (error.empty()) error = Message(api_->PQresultErrorMessage(result));
            break;
          case PGRES_COPY_IN:
            api_->PQputCopyEnd(conn_, "COPY FROM STDIN is not supported");
            break;
          case PGRES_COPY_OUT:
            DrainCopy();
            break;
          default:
            break;
        }
      } catch (const Exception& e) {
        if (error.empty()) error = e.what();
      }
      api_->PQclear(result);
    }
    if (!error.empty()) Fail(error);
  }

  bool Reset() noexcept override {
    if (Broken() || api_->PQstatus(conn_) != CONNECTION_OK) return false;
    switch (api_->PQtransactionStatus(conn_)) {
      case PQTRANS_IDLE:
        break;
      case PQTRANS_INTRANS:
      case PQTRANS_INERROR:
        if (!Command("ROLLBACK")) return false;
        break;
      default:
        return false;  // a command still running, or the state is unknown
    }
    // Settings return to the values the session started with (the options sent at connect),
    // and temporary tables, prepared statements, cursors, advisory locks and listens go.
    // The server runs it at once; its answer is read when the session serves again, so that
    // giving a session back costs no wait for a round trip.
    resetUnderWay_ = api_->PQsendQuery(conn_, "DISCARD ALL") == 1;
    return resetUnderWay_;
  }

  bool ResetDone() noexcept override {
    if (!resetUnderWay_) return true;
    // A failed read leaves the verdict to Reusable.
    return api_->PQconsumeInput(conn_) == 0 || api_->PQisBusy(conn_) == 0;
  }

  bool Reusable() noexcept override {
    if (resetUnderWay_) {
      resetUnderWay_ = false;
      if (!Finish()) return false;
    }
    return !Broken() && api_->PQstatus(conn_) == CONNECTION_OK &&
           api_->PQtransactionStatus(conn_) == PQTRANS_IDLE &&
           IdleSocketQuiet(api_->PQsocket(conn_));
  }

 private:
  void Interrupt() noexcept override {
    char error[256];
    if (cancel_) api_->PQcancel(cancel_, error, sizeof error);
  }

  // Raises a command's error; marks the session broken first when the connection is lost.
  [[noreturn]] void Fail(const std::string& message) {
    if (api_->PQstatus(conn_) != CONNECTION_OK) MarkBroken();
    throw Exception(message);
  }

  // Runs a command without a result set; false when it failed.
  bool Command(const char* sql) noexcept {
    PGresult* result = api_->PQexec(conn_, sql);
    const bool ok = result && api_->PQresultStatus(result) == PGRES_COMMAND_OK;
    api_->PQclear(result);
    return ok;
  }

  // Reads every result of a command without a result set that was sent; false when any
  // of them is not a success.
  bool Finish() noexcept {
    bool ok = true;
    while (PGresult* result = api_->PQgetResult(conn_)) {
      ok = ok && api_->PQresultStatus(result) == PGRES_COMMAND_OK;
      api_->PQclear(result);
    }
    return ok;
  }

  void Describe(const PGresult* result, ResultSink& sink) {
    int n = api_->PQnfields(result);
    columns_.clear();
    for (int i = 0; i < n; ++i)
      columns_.push_back(MapType(text_.ToUtf8String(api_->PQfname(result, i)).c_str(),
                                 static_cast<Oid>(api_->PQftype(result, i)),
                                 api_->PQfmod(result, i)));
    sink.BeginResult(columns_);
  }

  void EmitRows(const PGresult* result, ResultSink& sink) {
    int rows = api_->PQntuples(result);
    int n = static_cast<int>(columns_.size());
    for (int r = 0; r < rows; ++r) {
      sink.BeginRow();
      for (int i = 0; i < n; ++i) {
        if (api_->PQgetisnull(result, r, i)) {
          sink.Null(i);
          continue;
        }
        std::string_view text(api_->PQgetvalue(result, r, i), api_->PQgetlength(result, r, i));
        EmitInColumn(columns_[i], [&] { EmitValue(i, text, sink); });
      }
      sink.EndRow();
    }
  }

  void EmitValue(int i, std::string_view text, ResultSink& sink) {
    using enum TFieldType;
    switch (columns_[i].type) {
      case ftSmallint:
      case ftInteger:
      case ftLargeint:
        return sink.Int(i, ParseInt64(text));
      case ftBoolean:
        return sink.Bool(i, text == "t");
      case ftSingle:
      case ftFloat:
        return sink.Float(i, ParseDouble(text));
      case ftFMTBcd:
        return sink.Decimal(i, text);
      case ftCurrency:
        return sink.Decimal(i, MoneyToDecimal(text));
      case ftDate:
        return sink.DateTime(i, ParseDate(DateInRange(text)));
      case ftDateTime:
        return sink.DateTime(i, ParseDateTime(DateInRange(text)));
      case ftBlob:
        if (text.size() < 2 || text[0] != '\\' || text[1] != 'x')
          throw Exception("unexpected bytea text format");
        return sink.Bytes(i, HexDecode(text.substr(2)));
      default:
        return sink.Text(i, text_.ToUtf8(text));
    }
  }

  // A message of the server or of libpq, in UTF-8 where it converts (kept as is otherwise).
  std::string Message(const char* text) {
    std::string message = Trimmed(text);
    try {
      return text_.ToUtf8String(message);
    } catch (const Exception&) {
      return message;
    }
  }

  void DrainCopy() {
    char* buffer = nullptr;
    while (api_->PQgetCopyData(conn_, &buffer, 0) > 0) api_->PQfreemem(buffer);
  }

  std::shared_ptr<const PgApi> api_;
  Transcoder text_;
  PGconn* conn_ = nullptr;
  bool resetUnderWay_ = false;  // DISCARD ALL sent by Reset, its answer not read yet
  // Made at connect: PQcancel on it is safe from another thread while a command runs.
  PGcancel* cancel_ = nullptr;
  std::vector<ColumnInfo> columns_;
};

}  // namespace

std::unique_ptr<Connection> ConnectPostgres(const ConnectParams& params) {
  auto api = LoadClientApi<PgApi>(params.vendorLib, kDefaultLibrary);
  return std::make_unique<PgConnection>(std::move(api), params);
}

}  // namespace bramble::drivers

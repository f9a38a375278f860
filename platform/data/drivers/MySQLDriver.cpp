// MySQL and MariaDB through MariaDB Connector/C loaded at run time. Rows are streamed from the
// server (mysql_use_result) in the text protocol. Several statements in one text are allowed,
// as a script of statements is what users send.
#include <mariadb/mysql.h>

#include <mutex>
#include <optional>

#include "platform/core/Exception.h"
#include "platform/data/ValueText.h"
#include "platform/data/drivers/ClientLibrary.h"
#include "platform/data/drivers/DeadPeer.h"
#include "platform/data/drivers/Driver.h"
#include "platform/data/drivers/Transcoder.h"

namespace bramble::drivers {

namespace {

constexpr const char* kDefaultLibrary = "libmariadb.so.3";
constexpr unsigned kConnectTimeoutSeconds = 15;
constexpr unsigned kBinaryCharset = 63;  // charsetnr of binary strings and blobs
constexpr int kTimeTextWidth = 10;       // "-838:59:59"
constexpr unsigned kMaxTimeDecimals = 6;
// Errors after which the session is gone: every error of the client library itself (lost or
// refused connection, commands out of step, …) and the server's own farewells.
constexpr unsigned kFirstClientError = 2000, kLastClientError = 2999;
constexpr unsigned kServerShutdown = 1053, kConnectionKilled = 1927;

struct MySQLApi {
  decltype(&::mysql_server_init) mysql_server_init;
  decltype(&::mysql_init) mysql_init;
  decltype(&::mysql_options) mysql_options;
  decltype(&::mysql_real_connect) mysql_real_connect;
  decltype(&::mysql_error) mysql_error;
  decltype(&::mysql_errno) mysql_errno;
  decltype(&::mysql_close) mysql_close;
  decltype(&::mysql_real_query) mysql_real_query;
  decltype(&::mysql_use_result) mysql_use_result;
  decltype(&::mysql_field_count) mysql_field_count;
  decltype(&::mysql_num_fields) mysql_num_fields;
  decltype(&::mysql_fetch_fields) mysql_fetch_fields;
  decltype(&::mysql_fetch_row) mysql_fetch_row;
  decltype(&::mysql_fetch_lengths) mysql_fetch_lengths;
  decltype(&::mysql_free_result) mysql_free_result;
  decltype(&::mysql_next_result) mysql_next_result;
  decltype(&::mysql_get_character_set_info) mysql_get_character_set_info;
  decltype(&::mysql_get_socket) mysql_get_socket;
  decltype(&::mysql_character_set_name) mysql_character_set_name;
  decltype(&::mysql_set_character_set) mysql_set_character_set;
  decltype(&::mysql_thread_id) mysql_thread_id;
  decltype(&::mysql_change_user) mysql_change_user;
  decltype(&::mysql_get_server_info) mysql_get_server_info;
  decltype(&::mysql_get_server_version) mysql_get_server_version;
  // Missing from old client libraries; without it sessions are reset with mysql_change_user.
  decltype(&::mysql_reset_connection) mysql_reset_connection = nullptr;

  explicit MySQLApi(const ClientLibrary& lib) {
    BRAMBLE_BIND(lib, mysql_server_init);
    BRAMBLE_BIND(lib, mysql_init);
    BRAMBLE_BIND(lib, mysql_options);
    BRAMBLE_BIND(lib, mysql_real_connect);
    BRAMBLE_BIND(lib, mysql_error);
    BRAMBLE_BIND(lib, mysql_errno);
    BRAMBLE_BIND(lib, mysql_close);
    BRAMBLE_BIND(lib, mysql_real_query);
    BRAMBLE_BIND(lib, mysql_use_result);
    BRAMBLE_BIND(lib, mysql_field_count);
    BRAMBLE_BIND(lib, mysql_num_fields);
    BRAMBLE_BIND(lib, mysql_fetch_fields);
    BRAMBLE_BIND(lib, mysql_fetch_row);
    BRAMBLE_BIND(lib, mysql_fetch_lengths);
    BRAMBLE_BIND(lib, mysql_free_result);
    BRAMBLE_BIND(lib, mysql_next_result);
    BRAMBLE_BIND(lib, mysql_get_character_set_info);
    BRAMBLE_BIND(lib, mysql_get_socket);
    BRAMBLE_BIND(lib, mysql_character_set_name);
    BRAMBLE_BIND(lib, mysql_set_character_set);
    BRAMBLE_BIND(lib, mysql_thread_id);
    BRAMBLE_BIND(lib, mysql_change_user);
    BRAMBLE_BIND(lib, mysql_get_server_info);
    BRAMBLE_BIND(lib, mysql_get_server_version);
    lib.TryBind(mysql_reset_connection, "mysql_reset_connection");
    // The library's global set-up is not thread-safe; it runs here once, under the API
    // cache's lock, instead of implicitly inside the first concurrent mysql_init.
    if (mysql_server_init(0, nullptr, nullptr) != 0)
      throw Exception("cannot initialise client library " + lib.Name());
  }
};

// The kind of a result column. Dates and date-times (1000-01-01 to 9999-12-31) fit the date
// kinds; the "zero dates" of lenient SQL modes name no day and read as NULL; any other date
// outside the kinds' range stops the query with an error naming the column and the value. TIME
// is a duration and travels as its text (see below). Unsigned 64-bit integers are decimals.
// `mbmaxlen` is the bytes per character of the connection's
// character set, by which the server multiplies the lengths of character columns.
ColumnInfo MapType(const MYSQL_FIELD& f, unsigned mbmaxlen) {
  ColumnInfo c{std::string(f.name, f.name_length)};
  c.required = (f.flags & NOT_NULL_FLAG) != 0;
  bool isUnsigned = (f.flags & UNSIGNED_FLAG) != 0;
  bool binary = f.charsetnr == kBinaryCharset;
  auto chars = [&] {
    return static_cast<int>(std::max<unsigned long>(1, f.length / std::max(1u, mbmaxlen)));
  };
  using enum TFieldType;
  switch (f.type) {
    case MYSQL_TYPE_TINY:
      c.type = f.length == 1 ? ftBoolean : ftSmallint;
      break;  // tinyint(1) is boolean
    case MYSQL_TYPE_SHORT:
      c.type = isUnsigned ? ftInteger : ftSmallint;
      break;
    case MYSQL_TYPE_INT24:
      c.type = ftInteger;
      break;
    case MYSQL_TYPE_LONG:
      c.type = isUnsigned ? ftLargeint : ftInteger;
      break;
    case MYSQL_TYPE_LONGLONG:
      c.type = isUnsigned ? ftFMTBcd : ftLargeint;  // unsigned 64-bit values exceed ftLargeint
      break;
    case MYSQL_TYPE_YEAR:
      c.type = ftSmallint;
      break;
    case MYSQL_TYPE_BIT:
      c.type = f.length == 1 ? ftBoolean : ftLargeint;
      break;
    case MYSQL_TYPE_FLOAT:
      c.type = ftSingle;
      break;
    case MYSQL_TYPE_DOUBLE:
      c.type = ftFloat;
      break;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      c.type = ftFMTBcd;
      c.size = static_cast<int>(f.decimals);
      break;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
      c.type = ftDate;
      break;
    case MYSQL_TYPE_TIME:
      // A duration from -838:59:59 to 838:59:59, not a time of day: kept as the server's text
      // ("-01:30:00", "100:00:00.250000"), which loses nothing.
      c.type = ftWideString;
      c.size =
          kTimeTextWidth +
          (f.decimals > 0 && f.decimals <= kMaxTimeDecimals ? static_cast<int>(f.decimals) + 1 : 0);
      break;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
      c.type = ftDateTime;
      break;
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_SET:
    case MYSQL_TYPE_NULL:
      if (binary && f.type != MYSQL_TYPE_NULL) {
        c.type = ftBlob;
      } else {
        c.type = ftWideString;
        c.size = chars();
      }
      break;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
      c.type = binary ? ftBlob : ftWideMemo;
      break;
    case MYSQL_TYPE_GEOMETRY:
      c.type = ftBlob;
      break;
    default:
      c.type = ftWideMemo;
      break;  // JSON and anything newer
  }
  return c;
}

// BIT(n) values arrive as n bits in big-endian bytes.
std::int64_t BitsValue(std::string_view bytes) {
  std::uint64_t v = 0;
  for (unsigned char b : bytes) v = v << 8 | b;
  return static_cast<std::int64_t>(v);
}

bool IsZeroDate(std::string_view text) {
  return text.starts_with("0000-00-00");
}

// `name` as a quoted identifier.
std::string QuotedName(std::string_view name) {
  std::string quoted = "`";
  for (char c : name) {
    if (c == '`') quoted += '`';
    quoted += c;
  }
  return quoted + '`';
}

constexpr unsigned long kFirstMySQLWithRoles = 80000;  // MySQL 8.0; MariaDB has them since 10.0.5

class MySQLConnection : public Connection {
 public:
  MySQLConnection(std::shared_ptr<const MySQLApi> api, const ConnectParams& p)
      : api_(std::move(api)), params_(p), text_(p.characterSet, CharsetDialect::kMySQL) {
    mysql_ = api_->mysql_init(nullptr);
    if (!mysql_) throw Exception("out of memory");
    std::string charset = IsUtf8Name(p.characterSet) ? "utf8mb4" : p.characterSet;
    unsigned timeout = kConnectTimeoutSeconds;
    unsigned localInfile = 0;  // LOAD DATA LOCAL would let a server read this machine's files
    api_->mysql_options(mysql_, MYSQL_SET_CHARSET_NAME, charset.c_str());
    api_->mysql_options(mysql_, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    api_->mysql_options(mysql_, MYSQL_OPT_LOCAL_INFILE, &localInfile);
    if (!api_->mysql_real_connect(mysql_, p.server.empty() ? nullptr : p.server.c_str(),
                                  p.userName.c_str(), p.password.c_str(),
                                  p.database.empty() ? nullptr : p.database.c_str(),
                                  static_cast<unsigned>(p.port), nullptr,
                                  CLIENT_MULTI_STATEMENTS | CLIENT_MULTI_RESULTS)) {
      std::string message = Message();
      api_->mysql_close(mysql_);
      throw Exception(message);
    }
    // The connect timeout also bounds the login exchange; later reads have none (see DeadPeer.h).
    EnableDeadPeerDetection(api_->mysql_get_socket(mysql_));
    MY_CHARSET_INFO info{};
    api_->mysql_get_character_set_info(mysql_, &info);
    mbmaxlen_ = info.mbmaxlen ? info.mbmaxlen : 1;
    charset_ = api_->mysql_character_set_name(mysql_);
    threadId_ = api_->mysql_thread_id(mysql_);
    try {
      restoreSql_ = RestoreSql();
    } catch (const Exception&) {
      // A database name the session's character set cannot spell: the session serves this
      // request but is not kept.
    } catch (...) {
      api_->mysql_close(mysql_);
      throw;
    }
  }
  ~MySQLConnection() override { api_->mysql_close(mysql_); }

  void Execute(const std::string& sql, ResultSink* sink) override {
    std::string converted = text_.Identity() ? std::string() : text_.FromUtf8(sql);
    const std::string& wire = text_.Identity() ? sql : converted;
    if (api_->mysql_real_query(mysql_, wire.data(), wire.size()) != 0) Fail();
    std::string error;
    for (;;) {
      if (MYSQL_RES* result = api_->mysql_use_result(mysql_)) {
        try {
          ReadResult(result, sink);
        } catch (const Exception& e) {
          error = e.what();
        }
        api_->mysql_free_result(result);  // also reads what is left of the result set
        if (!error.empty()) break;
      } else if (api_->mysql_field_count(mysql_) != 0) {
        Fail();
      }
      int next = api_->mysql_next_result(mysql_);
      if (next > 0) Fail();
      if (next < 0) break;
    }
    if (!error.empty()) {
      // the rest of a multi-statement text must still be consumed
      while (api_->mysql_next_result(mysql_) == 0)
        if (MYSQL_RES* rest = api_->mysql_use_result(mysql_)) api_->mysql_free_result(rest);
      throw Exception(error);
    }
  }

  // Both the server's reset and a change of user roll back, drop temporary tables, prepared
  // statements, user variables, named locks and table locks, and give the session variables
  // (sql_mode, autocommit, time zone, isolation, …) their global values and LAST_INSERT_ID 0
  // again. Neither resets the role, and the reset keeps the current database: those two come
  // back through restoreSql_. The reset is the cheaper of the two (a change of user logs in
  // again), but no statement leaves a session without a database, so a session opened
  // without one is reset by a change of user to itself, which selects none (it fails once
  // the password was changed, and the session is closed).
  bool Reset() noexcept override {
    if (Broken() || !restoreSql_) return false;
    try {
      const bool reset = !params_.database.empty() && api_->mysql_reset_connection
                             ? api_->mysql_reset_connection(mysql_) == 0
                             : api_->mysql_change_user(mysql_, params_.userName.c_str(),
                                                       params_.password.c_str(), nullptr) == 0;
      if (!reset) return false;
      // The server restores the character set of the handshake, but the client library keeps
      // the one a SET NAMES of the last user told it about: bring both back together.
      if (charset_ != api_->mysql_character_set_name(mysql_) &&
          api_->mysql_set_character_set(mysql_, charset_.c_str()) != 0)
        return false;
      return restoreSql_->empty() || RunQuietly(*restoreSql_);
    } catch (...) {
      return false;
    }
  }

  bool Reusable() noexcept override {
    return !Broken() && IdleSocketQuiet(static_cast<int>(api_->mysql_get_socket(mysql_)));
  }

 private:
  [[noreturn]] void Fail() {
    const unsigned code = api_->mysql_errno(mysql_);
    if ((code >= kFirstClientError && code <= kLastClientError) || code == kServerShutdown ||
        code == kConnectionKilled)
      MarkBroken();
    throw Exception(Message());
  }

  // What a reset leaves to be done in the session's character set: the database the session
  // was opened with selected again, and the role it started with taken again (MariaDB: the
  // user's default role, read here; MySQL: SET ROLE DEFAULT). Empty when there is nothing;
  // none when the role cannot be learnt.
  std::optional<std::string> RestoreSql() {
    std::string sql;
    if (!params_.database.empty())
      sql = "USE " +
            QuotedName(text_.Identity() ? params_.database : text_.FromUtf8(params_.database));
    std::string role;
    if (std::string_view(api_->mysql_get_server_info(mysql_)).find("MariaDB") !=
        std::string_view::npos) {
      std::string current;
      // Fails on servers before roles (and then such sessions are never kept).
      if (!QueryOneValue("SELECT CURRENT_ROLE()", current)) return std::nullopt;
      role = "SET ROLE " + (current.empty() ? std::string("NONE") : QuotedName(current));
    } else if (api_->mysql_get_server_version(mysql_) >= kFirstMySQLWithRoles) {
      role = "SET ROLE DEFAULT";
    }
    if (!role.empty()) sql += (sql.empty() ? "" : "; ") + role;
    return sql;
  }

  // The first value of the first row of `sql` (empty for NULL or no row); false on an error.
  bool QueryOneValue(const std::string& sql, std::string& value) {
    if (api_->mysql_real_query(mysql_, sql.data(), sql.size()) != 0) return false;
    MYSQL_RES* result = api_->mysql_use_result(mysql_);
    if (!result) return false;
    MYSQL_ROW row = api_->mysql_fetch_row(result);
    if (row && api_->mysql_num_fields(result) > 0 && row[0])
      value.assign(row[0], api_->mysql_fetch_lengths(result)[0]);
    api_->mysql_free_result(result);
    return api_->mysql_errno(mysql_) == 0;
  }

  // Runs statements whose results are of no interest; false when one failed.
  bool RunQuietly(const std::string& sql) noexcept {
    if (api_->mysql_real_query(mysql_, sql.data(), sql.size()) != 0) return false;
    for (;;) {
      if (MYSQL_RES* result = api_->mysql_use_result(mysql_)) api_->mysql_free_result(result);
      const int next = api_->mysql_next_result(mysql_);
      if (next != 0) return next < 0;
    }
  }

  // The client's last error, in UTF-8 where it converts (kept as is otherwise).
  std::string Message() {
    std::string message = api_->mysql_error(mysql_);
    try {
      return text_.ToUtf8String(message);
    } catch (const Exception&) {
      return message;
    }
  }

  void ReadResult(MYSQL_RES* result, ResultSink* sink) {
    unsigned n = api_->mysql_num_fields(result);
    const MYSQL_FIELD* fields = api_->mysql_fetch_fields(result);
    columns_.clear();
    for (unsigned i = 0; i < n; ++i) {
      columns_.push_back(MapType(fields[i], mbmaxlen_));
      columns_.back().name = text_.ToUtf8String(columns_.back().name);
    }
    if (sink) sink->BeginResult(columns_);
    while (MYSQL_ROW row = api_->mysql_fetch_row(result)) {
      if (!sink) continue;
      const unsigned long* lengths = api_->mysql_fetch_lengths(result);
      sink->BeginRow();
      for (unsigned i = 0; i < n; ++i) {
        if (!row[i]) {
          sink->Null(i);
          continue;
        }
        EmitInColumn(columns_[i],
                     [&] { EmitValue(i, fields[i], std::string_view(row[i], lengths[i]), *sink); });
      }
      sink->EndRow();
    }
    if (api_->mysql_errno(mysql_) != 0) Fail();  // the stream broke off
  }

  void EmitValue(unsigned i, const MYSQL_FIELD& f, std::string_view text, ResultSink& sink) {
    using enum TFieldType;
    switch (columns_[i].type) {
      case ftBoolean:
        return sink.Bool(i,
                         f.type == MYSQL_TYPE_BIT ? BitsValue(text) != 0 : ParseInt64(text) != 0);
      case ftSmallint:
      case ftInteger:
      case ftLargeint:
        return sink.Int(i, f.type == MYSQL_TYPE_BIT ? BitsValue(text) : ParseInt64(text));
      case ftSingle:
      case ftFloat:
        return sink.Float(i, ParseDouble(text));
      case ftFMTBcd:
        return sink.Decimal(i, text);
      // MySQL's "zero dates" name no day of the calendar: they read as NULL
      case ftDate:
        return IsZeroDate(text) ? sink.Null(i) : sink.DateTime(i, ParseDate(text));
      case ftDateTime:
        return IsZeroDate(text) ? sink.Null(i) : sink.DateTime(i, ParseDateTime(text));
      case ftBlob:
        return sink.Bytes(i, text);
      default:
        return sink.Text(i, text_.ToUtf8(text));
    }
  }

  // The server stops a session's command only when told so over another session.
  void Interrupt() noexcept override {
    try {
      MySQLConnection killer(api_, params_);
      killer.Execute("KILL QUERY " + std::to_string(threadId_), nullptr);
    } catch (...) {
      // Nothing more can be done: the command runs on until it ends by itself.
    }
  }

  std::shared_ptr<const MySQLApi> api_;
  const ConnectParams params_;  // for the session that stops a running command
  unsigned long threadId_ = 0;
  Transcoder text_;
  MYSQL* mysql_ = nullptr;
  unsigned mbmaxlen_ = 1;
  std::string charset_;  // the session's character set as the client library names it
  std::optional<std::string> restoreSql_;  // run after each reset (see RestoreSql)
  std::vector<ColumnInfo> columns_;
};

}  // namespace

std::unique_ptr<Connection> ConnectMySQL(const ConnectParams& params) {
  auto api = LoadClientApi<MySQLApi>(params.vendorLib, kDefaultLibrary);
  return std::make_unique<MySQLConnection>(std::move(api), params);
}

}  // namespace bramble::drivers

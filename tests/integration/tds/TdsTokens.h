#pragma once
// The token stream a TDS 7.4 server sends in answer to a SQL batch: result sets of SQL Server's
// column types built from value texts, errors and the DONE tokens that end each statement.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bramble::tdstest {

// Column types as SQL declares them; the kinds up to DateTime have a fixed-size form as well.
enum class SqlKind {
  TinyInt,
  SmallInt,
  Int,
  BigInt,
  Bit,
  Real,
  Float,
  SmallMoney,
  Money,
  SmallDateTime,
  DateTime,
  Decimal,
  Numeric,
  Date,
  Time,
  DateTime2,
  DateTimeOffset,
  Char,
  VarChar,
  NChar,
  NVarChar,
  Text,
  NText,
  Binary,
  VarBinary,
  Image,
  UniqueIdentifier,
  Xml,
  Variant,
};

inline constexpr int kMaxLength = -1;  // the length of varchar(max), nvarchar(max), varbinary(max)

// `length`: the n of char(n), varchar(n), binary(n) … (kMaxLength for "(max)"); `precision`
// and `scale` of decimal/numeric; `scale` (0-7) also of time, datetime2 and datetimeoffset.
// A NOT NULL column of a fixed-size kind travels in the fixed form (INT4 rather than INTN).
struct SqlType {
  SqlKind kind;
  int length = 0;
  int precision = 0;
  int scale = 0;
  bool nullable = true;
};

struct ColumnDef {
  std::string name;
  SqlType type;
};

// A value as SQL Server would show it, e.g. "-12.50", "2024-02-29 23:59:58.1234567",
// "2024-02-29 10:00:00 +05:30" (datetimeoffset: local time and offset), "0x00ff" (binary),
// "6F9619FF-8B86-D011-B42D-00C04FC964FF"; bits as 0/1; a sql_variant holds "int:<n>" as an int
// and any other text as an nvarchar. nullopt is NULL.
using Value = std::optional<std::string>;

// The answer to one batch: statements' results one after another. DONE tokens that are
// followed by another statement's tokens carry the "more" flag.
class Reply {
 public:
  // A result set: column metadata, one ROW token per row, DONE with the row count.
  Reply& Rows(const std::vector<ColumnDef>& columns, const std::vector<std::vector<Value>>& rows);
  // A statement that failed: ERROR (severity 16 unless given) and DONE with the error flag.
  Reply& Error(int number, std::string_view message, int severity = 16);
  // A statement that failed with `count` ERROR tokens before its DONE.
  Reply& Errors(int count, int number, std::string_view message);
  // A statement without rows that affected `count` rows.
  Reply& Done(std::uint64_t count);
  // Result set rows cut short by an error, as a server sends a runtime error that hits a
  // later row: metadata, the rows, ERROR, DONE with the error flag.
  Reply& RowsThenError(const std::vector<ColumnDef>& columns,
                       const std::vector<std::vector<Value>>& rows, int number,
                       std::string_view message);
  std::string Bytes() const;

 private:
  struct Statement {
    std::string tokens;  // everything before the closing DONE
    std::uint16_t status;
    std::uint64_t count;
  };
  std::vector<Statement> statements_;
};

// Little-endian token building blocks, shared with the login answer.
class TokenWriter {
 public:
  void U8(std::uint8_t v) { out_ += static_cast<char>(v); }
  void U16(std::uint16_t v);
  void U32(std::uint32_t v);
  void U64(std::uint64_t v);
  void Raw(std::string_view bytes) { out_ += bytes; }
  // UCS-2 text with a 1-byte (B_VARCHAR) or 2-byte (US_VARCHAR) count of code units.
  void BVarChar(std::string_view utf8);
  void UsVarChar(std::string_view utf8);
  std::string& Out() { return out_; }

 private:
  std::string out_;
};

// Text conversions the responder needs (through iconv).
std::string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::string_view utf16);

// ERROR token bytes (also used for a refused login).
std::string ErrorToken(int number, int severity, std::string_view message);
// DONE token bytes.
std::string DoneToken(std::uint16_t status, std::uint64_t count);

inline constexpr std::uint16_t kDoneMore = 0x0001;
inline constexpr std::uint16_t kDoneError = 0x0002;
inline constexpr std::uint16_t kDoneCount = 0x0010;
inline constexpr std::uint16_t kDoneAttention = 0x0020;

}  // namespace bramble::tdstest

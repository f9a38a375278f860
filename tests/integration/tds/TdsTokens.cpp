/*
 * Turns scripted column types and printed value texts into the TDS token bytes of a batch answer.
 * ResultTokens writes a COLMETADATA token with each column's TYPE_INFO, then one ROW token per
 * row, parsing each value text (integers, scaled decimals, dates and times, hex, GUIDs) into the
 * wire form its type needs. Reply keeps one entry per statement, holding the tokens before its
 * DONE, the DONE status and the count. Bytes then joins them and sets the more flag on every DONE
 * but the last. A text that cannot be parsed or converted throws std::invalid_argument through
 * Bad, so a bad script fails inside Rows or RowsThenError.
 */
#include "tests/integration/tds/TdsTokens.h"

#include <iconv.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/data/DateTime.h"

namespace bramble::tdstest {

namespace {

// TDS type ids
enum : std::uint8_t {
  kImage = 0x22,
  kText = 0x23,
  kGuid = 0x24,
  kIntN = 0x26,
  kDateN = 0x28,
  kTimeN = 0x29,
  kDateTime2N = 0x2A,
  kDateTimeOffsetN = 0x2B,
  kInt1 = 0x30,
  kBit = 0x32,
  kInt2 = 0x34,
  kInt4 = 0x38,
  kDateTime4 = 0x3A,
  kFlt4 = 0x3B,
  kMoney = 0x3C,
  kDateTime = 0x3D,
  kFlt8 = 0x3E,
  kNText = 0x63,
  kBitN = 0x68,
  kDecimalN = 0x6A,
  kNumericN = 0x6C,
  kFltN = 0x6D,
  kMoneyN = 0x6E,
  kDateTimeN = 0x6F,
  kMoney4 = 0x7A,
  kInt8 = 0x7F,
  kBigVarBinary = 0xA5,
  kBigVarChar = 0xA7,
  kBigBinary = 0xAD,
  kBigChar = 0xAF,
  kNVarChar = 0xE7,
  kVariant = 0x62,
  kNChar = 0xEF,
  kXml = 0xF1,
};
enum : std::uint8_t { kColMetadata = 0x81, kRow = 0xD1, kErrorToken = 0xAA, kDoneToken = 0xFD };

// SQL_Latin1_General_CP1_CI_AS: single-byte text of char/varchar/text columns is Windows-1252.
constexpr char kCollation[5] = {0x09, 0x04, static_cast<char>(0xD0), 0x00, 0x34};
// Sent as the maximum length of a (max) type instead of a byte count; its values then travel as
// PLP chunks.
constexpr std::uint16_t kPlpMaxLength = 0xFFFF;
// An all-ones 8-byte total length marks a NULL PLP value.
constexpr std::uint64_t kPlpNull = ~std::uint64_t{0};
// A 2-byte length of all ones marks NULL in the short-length types.
constexpr std::uint16_t kShortNull = 0xFFFF;
constexpr std::int64_t kTicksPerSecond = 10000000;  // time values are kept in 100 ns units
// Day counts in Moment start at 0001-01-01, while datetime and smalldatetime count from
// 1900-01-01, so this is subtracted. For example, 1900-01-01 gives 693595 - 693595 = 0.
constexpr std::int64_t kDaysFrom0001To1900 = 693595;

// Every encoding failure ends here, naming what was being encoded and quoting the offending text.
[[noreturn]] void Bad(std::string_view what, std::string_view text) {
  throw std::invalid_argument("responder: cannot encode " + std::string(what) + " '" +
                              std::string(text) + "'");
}

std::string Convert(std::string_view text, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): (iconv_t)-1 is iconv_open's failure value
  if (cd == reinterpret_cast<iconv_t>(-1)) Bad("text", text);
  // Output room of four bytes per input byte plus four. A character the target set lacks, or a
  // malformed input, makes iconv return -1 and is refused below.
  std::string out(text.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* dst = out.data();
  size_t outLeft = out.size();
  size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) Bad("text", text);
  // Shrinks the buffer to the bytes iconv actually wrote.
  out.resize(out.size() - outLeft);
  return out;
}

// Accepts only a whole base-10 text. Empty text, trailing characters, or a value outside long long
// are refused. Narrowing to the column's width happens later in PutLE, which keeps only the low
// bytes.
std::int64_t ParseInteger(std::string_view text) {
  std::string s(text);
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || s.empty()) Bad("integer", text);
  return v;
}

// A decimal text as sign and magnitude scaled by 10^scale; more decimals than the scale are
// refused rather than rounded.
struct Scaled {
  bool negative = false;
  unsigned __int128 magnitude = 0;
};
// Works for decimal/numeric at the column's scale and for money at scale 4. For example, ("-12.5",
// 2) sets negative, builds magnitude 1, 12, 125 with one decimal, then the trailing loop pads to
// 1250.
Scaled ParseScaled(std::string_view text, int scale) {
  Scaled r;
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) r.negative = text[i++] == '-';
  int decimals = -1;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.' && decimals < 0) {
      decimals = 0;
      continue;
    }
    // Also refuses a second '.', since decimals is no longer negative. A digit past `scale`
    // decimals is refused as well, because decimals already equals scale.
    if (c < '0' || c > '9' || decimals == scale) Bad("decimal", text);
    r.magnitude = r.magnitude * 10 + static_cast<unsigned>(c - '0');
    if (decimals >= 0) ++decimals;
  }
  // Scales up texts with fewer decimals than the scale; with no '.', all `scale` zeros are added.
  for (int d = decimals < 0 ? 0 : decimals; d < scale; ++d) r.magnitude *= 10;
  return r;
}

std::int64_t ParseMoney(std::string_view text) {
  Scaled s = ParseScaled(text, 4);
  // Subtracting 1 before the cast and adding it back after lets a magnitude of exactly 2^63 (from
  // -922337203685477.5808) become INT64_MIN without overflowing.
  auto m = static_cast<std::int64_t>(s.magnitude - (s.negative ? 1 : 0));
  return s.negative ? -m - 1 : m;  // keeps -922337203685477.5808 in range
}

// A date and/or time of day as SQL Server prints it, optionally with an offset "+hh:mm".
struct Moment {
  std::int64_t days = 0;   // since 0001-01-01
  std::int64_t ticks = 0;  // 100 ns units since midnight
  int offsetMinutes = 0;
};
// Reads an optional date, then an optional time of day, then an optional offset, each separated by
// at most one space. A time alone ("10:00:00") leaves days at 0, and a date alone leaves ticks at
// 0.
Moment ParseMoment(std::string_view text) {
  std::string s(text);
  Moment m;
  size_t pos = 0;
  int n = 0;
  int y, mo, d;
  // A date is recognized only if the text is at least ten characters long and has '-' at index 4.
  // %n records how far sscanf read, so pos can continue after it.
  if (s.size() >= 10 && s[4] == '-' && std::sscanf(s.c_str(), "%d-%d-%d%n", &y, &mo, &d, &n) == 3) {
    TDateTime date;
    if (!TryEncodeDate(y, mo, d, date)) Bad("date", text);
    m.days = date.Days() - kMinDateTimeDays;
    pos = static_cast<size_t>(n);
    if (pos < s.size() && s[pos] == ' ') ++pos;
  }
  int h, mi, sec;
  // A leading '+' or '-' here means an offset with no time of day.
  if (pos < s.size() && s[pos] != '+' && s[pos] != '-') {
    if (std::sscanf(s.c_str() + pos, "%d:%d:%d%n", &h, &mi, &sec, &n) != 3) Bad("time", text);
    pos += static_cast<size_t>(n);
    m.ticks = ((h * 60LL + mi) * 60 + sec) * kTicksPerSecond;
    if (pos < s.size() && s[pos] == '.') {
      std::int64_t unit = kTicksPerSecond;
      // Each fraction digit is worth a tenth of the previous one, from 1,000,000 ticks down to 1.
      // An eighth digit would make unit 0 and is refused, so at most seven digits (100 ns) are
      // allowed.
      for (++pos; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos) {
        unit /= 10;
        if (unit == 0) Bad("time", text);
        m.ticks += (s[pos] - '0') * unit;
      }
    }
    if (pos < s.size() && s[pos] == ' ') ++pos;
  }
  if (pos < s.size()) {
    int oh, om;
    // Starts one past the sign character; the sign is applied on the next line to hours and
    // minutes together.
    if (std::sscanf(s.c_str() + pos + 1, "%d:%d", &oh, &om) != 2) Bad("offset", text);
    m.offsetMinutes = (s[pos] == '-' ? -1 : 1) * (oh * 60 + om);
  }
  return m;
}

std::string HexBytes(std::string_view text) {
  // The text must start with "0x" and have an even length, so each byte takes exactly two hex
  // digits. For example, "0x00ff" gives two bytes.
  if (text.substr(0, 2) != "0x" || text.size() % 2 != 0) Bad("binary", text);
  std::string out;
  for (size_t i = 2; i < text.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
  return out;
}

std::string GuidBytes(std::string_view text) {
  std::string hex = "0x";
  for (char c : text)
    if (c != '-') hex += c;
  std::string b = HexBytes(hex);
  // The GUID needs exactly 32 hex digits once the dashes are dropped.
  if (b.size() != 16) Bad("uniqueidentifier", text);
  // the first three groups travel little-endian
  return std::string{b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6]} + b.substr(8);
}

// Writes the low `bytes` bytes of v, least significant first. Larger values lose their high bytes.
void PutLE(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Bytes of a time value by fractional scale: 0-2 take 3 bytes, 3-4 take 4, and 5-7 take 5.
int TimeBytes(int scale) {
  return scale <= 2 ? 3 : scale <= 4 ? 4 : 5;
}
// Counts the sign byte plus the magnitude bytes. For example, precision 10 gives 9: one sign byte
// and eight magnitude bytes.
int DecimalBytes(int precision) {
  return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
}
// Converts 100 ns ticks to units of 10^-scale seconds. At scale 3, 1.5 s = 15,000,000 ticks
// divided by 10^4 gives 1500.
std::int64_t TimeUnits(std::int64_t ticks, int scale) {
  std::int64_t divisor = 1;
  for (int i = scale; i < 7; ++i) divisor *= 10;
  return ticks / divisor;
}

// How a kind travels in its NULL-able (N) or fixed form.
struct Form {
  std::uint8_t fixedId, nullableId;
  int size;
};
// Only the kinds listed here have a fixed-size form; every other kind yields nullopt and goes
// through the variable-length paths.
std::optional<Form> FixedForm(SqlKind kind) {
  switch (kind) {
    case SqlKind::TinyInt:
      return Form{kInt1, kIntN, 1};
    case SqlKind::SmallInt:
      return Form{kInt2, kIntN, 2};
    case SqlKind::Int:
      return Form{kInt4, kIntN, 4};
    case SqlKind::BigInt:
      return Form{kInt8, kIntN, 8};
    case SqlKind::Bit:
      return Form{kBit, kBitN, 1};
    case SqlKind::Real:
      return Form{kFlt4, kFltN, 4};
    case SqlKind::Float:
      return Form{kFlt8, kFltN, 8};
    case SqlKind::SmallMoney:
      return Form{kMoney4, kMoneyN, 4};
    case SqlKind::Money:
      return Form{kMoney, kMoneyN, 8};
    case SqlKind::SmallDateTime:
      return Form{kDateTime4, kDateTimeN, 4};
    case SqlKind::DateTime:
      return Form{kDateTime, kDateTimeN, 8};
    default:
      return std::nullopt;
  }
}

// The bytes of a fixed-size value (without any length prefix).
std::string FixedBytes(SqlKind kind, std::string_view text) {
  std::string out;
  switch (kind) {
    case SqlKind::TinyInt:
      PutLE(out, static_cast<std::uint64_t>(ParseInteger(text)), 1);
      break;
    case SqlKind::SmallInt:
      PutLE(out, static_cast<std::uint64_t>(ParseInteger(text)), 2);
      break;
    case SqlKind::Int:
      PutLE(out, static_cast<std::uint64_t>(ParseInteger(text)), 4);
      break;
    case SqlKind::BigInt:
      PutLE(out, static_cast<std::uint64_t>(ParseInteger(text)), 8);
      break;
    case SqlKind::Bit:
      // Any nonzero integer is written as 1.
      PutLE(out, ParseInteger(text) != 0, 1);
      break;
    case SqlKind::Real: {
      float f = std::strtof(std::string(text).c_str(), nullptr);
      std::uint32_t bits;
      std::memcpy(&bits, &f, 4);
      PutLE(out, bits, 4);
      break;
    }
    case SqlKind::Float: {
      double f = std::strtod(std::string(text).c_str(), nullptr);
      std::uint64_t bits;
      std::memcpy(&bits, &f, 8);
      PutLE(out, bits, 8);
      break;
    }
    case SqlKind::SmallMoney:
      PutLE(out, static_cast<std::uint64_t>(ParseMoney(text)), 4);
      break;
    case SqlKind::Money: {
      auto v = static_cast<std::uint64_t>(ParseMoney(text));
      PutLE(out, v >> 32, 4);  // the high half first
      PutLE(out, v & 0xFFFFFFFF, 4);
      break;
    }
    case SqlKind::SmallDateTime: {
      Moment m = ParseMoment(text);
      PutLE(out, static_cast<std::uint64_t>(m.days - kDaysFrom0001To1900), 2);
      // Minutes since midnight; seconds and fractions are dropped.
      PutLE(out, static_cast<std::uint64_t>(m.ticks / kTicksPerSecond / 60), 2);
      break;
    }
    case SqlKind::DateTime: {
      Moment m = ParseMoment(text);
      PutLE(out, static_cast<std::uint64_t>(m.days - kDaysFrom0001To1900), 4);
      // 1/300 s steps, rounded as the server rounds a literal
      PutLE(out,
            static_cast<std::uint64_t>(
                std::llround(static_cast<double>(m.ticks) * 300.0 / kTicksPerSecond)),
            4);
      break;
    }
    default:
      Bad("fixed value", text);
  }
  return out;
}

// A NOT NULL fixed-size kind writes only its fixed id. A nullable one writes the N id followed by
// the value size.
void TypeInfo(TokenWriter& w, const SqlType& t) {
  if (auto form = FixedForm(t.kind)) {
    if (!t.nullable) return w.U8(form->fixedId);
    w.U8(form->nullableId);
    return w.U8(static_cast<std::uint8_t>(form->size));
  }
  // The declared length is in characters, so nvarchar(10) sends 20 bytes. A (max) length sends
  // kPlpMaxLength instead.
  auto shortLength = [&](std::uint8_t id, int unitBytes, bool collation) {
    w.U8(id);
    w.U16(t.length == kMaxLength ? kPlpMaxLength
                                 : static_cast<std::uint16_t>(t.length * unitBytes));
    if (collation) w.Raw(std::string_view(kCollation, 5));
  };
  // text, ntext and image always declare length 0x7FFFFFFF. Their TYPE_INFO also carries a
  // one-part table name, "t".
  auto longType = [&](std::uint8_t id, bool collation) {
    w.U8(id);
    w.U32(0x7FFFFFFF);
    if (collation) w.Raw(std::string_view(kCollation, 5));
    w.U8(1);  // table name in one part
    w.UsVarChar("t");
  };
  switch (t.kind) {
    case SqlKind::Decimal:
    case SqlKind::Numeric:
      w.U8(t.kind == SqlKind::Decimal ? kDecimalN : kNumericN);
      w.U8(static_cast<std::uint8_t>(DecimalBytes(t.precision)));
      w.U8(static_cast<std::uint8_t>(t.precision));
      return w.U8(static_cast<std::uint8_t>(t.scale));
    case SqlKind::Date:
      return w.U8(kDateN);
    case SqlKind::Time:
      w.U8(kTimeN);
      return w.U8(static_cast<std::uint8_t>(t.scale));
    case SqlKind::DateTime2:
      w.U8(kDateTime2N);
      return w.U8(static_cast<std::uint8_t>(t.scale));
    case SqlKind::DateTimeOffset:
      w.U8(kDateTimeOffsetN);
      return w.U8(static_cast<std::uint8_t>(t.scale));
    case SqlKind::Char:
      return shortLength(kBigChar, 1, true);
    case SqlKind::VarChar:
      return shortLength(kBigVarChar, 1, true);
    case SqlKind::NChar:
      return shortLength(kNChar, 2, true);
    case SqlKind::NVarChar:
      return shortLength(kNVarChar, 2, true);
    case SqlKind::Binary:
      return shortLength(kBigBinary, 1, false);
    case SqlKind::VarBinary:
      return shortLength(kBigVarBinary, 1, false);
    case SqlKind::Text:
      return longType(kText, true);
    case SqlKind::NText:
      return longType(kNText, true);
    case SqlKind::Image:
      return longType(kImage, false);
    case SqlKind::UniqueIdentifier:
      w.U8(kGuid);
      return w.U8(16);
    case SqlKind::Xml:
      w.U8(kXml);
      return w.U8(0);  // no schema
    case SqlKind::Variant:
      w.U8(kVariant);
      return w.U32(8009);
    default:
      Bad("type", "?");
  }
}

// The bytes of a text, binary or GUID value as stored, padded as char(n)/binary(n) pad.
std::string StoredBytes(const SqlType& t, std::string_view text) {
  switch (t.kind) {
    case SqlKind::Char:
    case SqlKind::VarChar:
    case SqlKind::Text: {
      std::string s = Convert(text, "CP1252", "UTF-8");
      // Pads char(n) with spaces to n bytes, counted after conversion to CP1252.
      if (t.kind == SqlKind::Char && s.size() < static_cast<size_t>(t.length))
        s.append(static_cast<size_t>(t.length) - s.size(), ' ');
      return s;
    }
    case SqlKind::NChar:
    case SqlKind::NVarChar:
    case SqlKind::NText:
    case SqlKind::Xml: {
      std::string s = Utf8ToUtf16(text);
      if (t.kind == SqlKind::NChar)
        while (s.size() < static_cast<size_t>(t.length) * 2) s += std::string(" \0", 2);
      return s;
    }
    case SqlKind::Binary:
    case SqlKind::VarBinary:
    case SqlKind::Image: {
      std::string s = HexBytes(text);
      if (t.kind == SqlKind::Binary && s.size() < static_cast<size_t>(t.length))
        s.append(static_cast<size_t>(t.length) - s.size(), '\0');
      return s;
    }
    default:
      Bad("value", text);
  }
}

// Must write exactly what TypeInfo declared for the same SqlType, or the client misreads every
// value that follows. NULL is a 0 length byte, a 0 U32, kPlpNull or kShortNull, depending on the
// path taken.
void WriteValue(TokenWriter& w, const SqlType& t, const Value& v) {
  if (auto form = FixedForm(t.kind)) {
    if (!t.nullable) {
      if (!v) Bad("NULL in a NOT NULL column", "");
      return w.Raw(FixedBytes(t.kind, *v));
    }
    if (!v) return w.U8(0);
    w.U8(static_cast<std::uint8_t>(form->size));
    return w.Raw(FixedBytes(t.kind, *v));
  }
  std::string& out = w.Out();
  switch (t.kind) {
    case SqlKind::Decimal:
    case SqlKind::Numeric: {
      if (!v) return w.U8(0);
      Scaled s = ParseScaled(*v, t.scale);
      int bytes = DecimalBytes(t.precision);
      w.U8(static_cast<std::uint8_t>(bytes));
      // The sign byte is 1 for positive and 0 for negative. It is counted in the length byte but
      // not in the bytes-1 magnitude bytes that follow.
      w.U8(s.negative ? 0 : 1);
      for (int i = 0; i < bytes - 1; ++i)
        out += static_cast<char>(static_cast<std::uint8_t>(s.magnitude >> (8 * i)));
      return;
    }
    case SqlKind::Date:
    case SqlKind::Time:
    case SqlKind::DateTime2:
    case SqlKind::DateTimeOffset: {
      if (!v) return w.U8(0);
      Moment m = ParseMoment(*v);
      if (t.kind == SqlKind::DateTimeOffset) {  // travels as UTC plus the offset
        std::int64_t utc = m.ticks - m.offsetMinutes * 60LL * kTicksPerSecond;
        std::int64_t day = 86400 * kTicksPerSecond;
        // The offset can push UTC into the previous or next day. For example, "2024-02-29 01:00:00
        // +05:30" gives utc = 1h - 5.5h = -4.5h, so days drops by one and ticks becomes 19.5h.
        m.days += utc < 0 ? -1 : utc >= day ? 1 : 0;
        m.ticks = (utc % day + day) % day;
      }
      bool hasTime = t.kind != SqlKind::Date, hasDate = t.kind != SqlKind::Time;
      // Length byte is the time bytes for the scale, plus 3 date bytes, plus 2 offset bytes for
      // datetimeoffset. For example, datetime2(7) gives 5 + 3 = 8.
      int length = (hasTime ? TimeBytes(t.scale) : 0) + (hasDate ? 3 : 0) +
                   (t.kind == SqlKind::DateTimeOffset ? 2 : 0);
      w.U8(static_cast<std::uint8_t>(length));
      if (hasTime)
        PutLE(out, static_cast<std::uint64_t>(TimeUnits(m.ticks, t.scale)), TimeBytes(t.scale));
      if (hasDate) PutLE(out, static_cast<std::uint64_t>(m.days), 3);
      if (t.kind == SqlKind::DateTimeOffset) w.U16(static_cast<std::uint16_t>(m.offsetMinutes));
      return;
    }
    case SqlKind::Variant: {  // total length, base type, property bytes, properties, data
      if (!v) return w.U32(0);
      TokenWriter inner;
      // The inner value is the base type id, a count of property bytes, those properties, then the
      // data. An int has no properties. For nvarchar the 7 property bytes are the 5 collation
      // bytes and the 2-byte maximum length.
      if (v->starts_with("int:")) {
        inner.U8(kInt4);
        inner.U8(0);
        inner.Raw(FixedBytes(SqlKind::Int, std::string_view(*v).substr(4)));
      } else {
        std::string text = Utf8ToUtf16(*v);
        inner.U8(kNVarChar);
        inner.U8(7);
        inner.Raw(std::string_view(kCollation, 5));
        inner.U16(8000);
        inner.Raw(text);
      }
      w.U32(static_cast<std::uint32_t>(inner.Out().size()));
      return w.Raw(inner.Out());
    }
    case SqlKind::UniqueIdentifier:
      if (!v) return w.U8(0);
      w.U8(16);
      return w.Raw(GuidBytes(*v));
    case SqlKind::Text:
    case SqlKind::NText:
    case SqlKind::Image: {
      if (!v) return w.U8(0);
      std::string data = StoredBytes(t, *v);
      // Length of the text pointer that follows; a value of this kind must carry one.
      w.U8(16);
      w.Raw(std::string(16, '\x7F'));  // text pointer
      w.Raw(std::string(8, '\x01'));   // timestamp
      w.U32(static_cast<std::uint32_t>(data.size()));
      return w.Raw(data);
    }
    default:
      break;
  }
  // A PLP value is written as its 8-byte total length, then chunks of at most 8000 bytes, each
  // with a 4-byte length, then a 0 terminator. For example, 20000 bytes become chunks of 8000,
  // 8000 and 4000.
  if (t.length == kMaxLength || t.kind == SqlKind::Xml) {  // PLP: total length, chunks, 0
    if (!v) return w.U64(kPlpNull);
    std::string data = StoredBytes(t, *v);
    w.U64(data.size());
    constexpr size_t kChunk = 8000;
    for (size_t at = 0; at < data.size(); at += kChunk) {
      std::string_view chunk = std::string_view(data).substr(at, kChunk);
      w.U32(static_cast<std::uint32_t>(chunk.size()));
      w.Raw(chunk);
    }
    return w.U32(0);
  }
  if (!v) return w.U16(kShortNull);
  std::string data = StoredBytes(t, *v);
  w.U16(static_cast<std::uint16_t>(data.size()));
  w.Raw(data);
}

// Throws before anything is returned if a row's width differs from the column count, so no partial
// stream escapes.
std::string ResultTokens(const std::vector<ColumnDef>& columns,
                         const std::vector<std::vector<Value>>& rows) {
  TokenWriter w;
  w.U8(kColMetadata);
  w.U16(static_cast<std::uint16_t>(columns.size()));
  for (const ColumnDef& c : columns) {
    w.U32(0);                        // user type
    w.U16(c.type.nullable ? 1 : 0);  // flags: nullable
    TypeInfo(w, c.type);
    w.BVarChar(c.name);
  }
  for (const auto& row : rows) {
    if (row.size() != columns.size()) throw std::invalid_argument("responder: row width");
    w.U8(kRow);
    for (size_t i = 0; i < row.size(); ++i) WriteValue(w, columns[i].type, row[i]);
  }
  return w.Out();
}

}  // namespace

void TokenWriter::U16(std::uint16_t v) {
  PutLE(out_, v, 2);
}
void TokenWriter::U32(std::uint32_t v) {
  PutLE(out_, v, 4);
}
void TokenWriter::U64(std::uint64_t v) {
  PutLE(out_, v, 8);
}
// The count byte holds UTF-16 code units, which is half the byte length.
void TokenWriter::BVarChar(std::string_view utf8) {
  std::string s = Utf8ToUtf16(utf8);
  U8(static_cast<std::uint8_t>(s.size() / 2));
  out_ += s;
}
void TokenWriter::UsVarChar(std::string_view utf8) {
  std::string s = Utf8ToUtf16(utf8);
  U16(static_cast<std::uint16_t>(s.size() / 2));
  out_ += s;
}

std::string Utf8ToUtf16(std::string_view utf8) {
  return Convert(utf8, "UTF-16LE", "UTF-8");
}
std::string Utf16ToUtf8(std::string_view utf16) {
  return Convert(utf16, "UTF-8", "UTF-16LE");
}

// The 2-byte length after the token id counts only the body built above, not the id or the length
// itself.
std::string ErrorToken(int number, int severity, std::string_view message) {
  TokenWriter body;
  body.U32(static_cast<std::uint32_t>(number));
  body.U8(1);  // state
  body.U8(static_cast<std::uint8_t>(severity));
  body.UsVarChar(message);
  body.BVarChar("responder");  // server name
  body.BVarChar("");           // procedure
  body.U32(1);                 // line
  TokenWriter w;
  w.U8(kErrorToken);
  w.U16(static_cast<std::uint16_t>(body.Out().size()));
  w.Raw(body.Out());
  return w.Out();
}

std::string DoneToken(std::uint16_t status, std::uint64_t count) {
  TokenWriter w;
  w.U8(kDoneToken);
  w.U16(status);
  w.U16(0xC1);  // current command: SELECT
  w.U64(count);
  return w.Out();
}

Reply& Reply::Rows(const std::vector<ColumnDef>& columns,
                   const std::vector<std::vector<Value>>& rows) {
  // A result set's DONE carries the count flag with the number of rows.
  statements_.push_back({ResultTokens(columns, rows), kDoneCount, rows.size()});
  return *this;
}

Reply& Reply::RowsThenError(const std::vector<ColumnDef>& columns,
                            const std::vector<std::vector<Value>>& rows, int number,
                            std::string_view message) {
  statements_.push_back(
      {ResultTokens(columns, rows) + ErrorToken(number, 16, message), kDoneError, 0});
  return *this;
}

Reply& Reply::Error(int number, std::string_view message, int severity) {
  statements_.push_back({ErrorToken(number, severity, message), kDoneError, 0});
  return *this;
}

Reply& Reply::Errors(int count, int number, std::string_view message) {
  const std::string one = ErrorToken(number, 16, message);
  std::string tokens;
  for (int i = 0; i < count; ++i) tokens += one;
  statements_.push_back({std::move(tokens), kDoneError, 0});
  return *this;
}

Reply& Reply::Done(std::uint64_t count) {
  statements_.push_back({"", kDoneCount, count});
  return *this;
}

std::string Reply::Bytes() const {
  std::string out;
  // Every DONE but the last gets kDoneMore, telling the client that another statement's tokens
  // follow.
  for (size_t i = 0; i < statements_.size(); ++i) {
    const Statement& s = statements_[i];
    bool more = i + 1 < statements_.size();
    out += s.tokens +
           DoneToken(static_cast<std::uint16_t>(s.status | (more ? kDoneMore : 0)), s.count);
  }
  // A reply with no statements still ends the batch with one plain DONE.
  if (statements_.empty()) out = DoneToken(0, 0);
  return out;
}

}  // namespace bramble::tdstest

#include "shared/convert/ColumnRecordsText.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/data/ColumnReader.h"
#include "platform/data/DateTime.h"
#include "shared/convert/Base64.h"
#include "shared/convert/ByteLanes.h"
#include "shared/convert/ConverterUtil.h"
#include "shared/convert/IsoText.h"
#include "shared/convert/JsonText.h"
#include "shared/convert/RecordForms.h"
#include "shared/convert/RecordNumbers.h"
#include "shared/convert/TextBuffer.h"
#include "shared/convert/Utf8.h"
#include "shared/json/DigitPairs.h"
#include "shared/json/JsonBase.h"

namespace bramble {
namespace {

// How one column's values are written, decided once per column.
enum class ValueWriter : std::uint8_t {
  Text,         // text storage: a JSON string
  QuotedInt32,  // digits of an integer kind whose record form is a string
  QuotedInt64,
  Int32,
  Int64,
  Boolean,
  Double,
  Extended,       // written as the double it rounds to
  DecimalNumber,  // exact decimal text written as the double it reads as
  Currency,
  Date,
  Time,
  TimeStamp,
  Blob,
};

// The calendar day a column's last date-time fell on: results often hold runs of values on
// one day (time stamps in order), which then need no calendar arithmetic.
struct DayCache {
  std::int64_t Day = INT64_MIN;
  int Year = 0, Month = 0, Dom = 0;
};

// Member names up to this long are copied as one fixed-size block.
constexpr std::size_t kShortToken = 32;

struct Column {
  TColumnReader Reader;
  ValueWriter Writer;
  std::string NameToken;              // ,"name": (no comma before the first member)
  char ShortToken[kShortToken] = {};  // the same, when it fits
  DayCache Days;                      // date-time kinds
  const std::string* Name;            // the field's name, for an error message
};

bool WriterFor(TWriteForm aForm, TFieldStorage aStorage, ValueWriter& aWriter) {
  using S = TFieldStorage;
  switch (aForm) {
    case TWriteForm::Text:
      if (aStorage != S::Text) return false;
      aWriter = ValueWriter::Text;
      return true;
    case TWriteForm::Digits:
      if (aStorage == S::Int32) return aWriter = ValueWriter::QuotedInt32, true;
      if (aStorage == S::Int64) return aWriter = ValueWriter::QuotedInt64, true;
      return false;
    case TWriteForm::Int32:
      if (aStorage != S::Int32) return false;
      return aWriter = ValueWriter::Int32, true;
    case TWriteForm::Int64:
      if (aStorage != S::Int64) return false;
      return aWriter = ValueWriter::Int64, true;
    case TWriteForm::Boolean:
      if (aStorage != S::Boolean) return false;
      return aWriter = ValueWriter::Boolean, true;
    case TWriteForm::Float:
      if (aStorage == S::Double) return aWriter = ValueWriter::Double, true;
      if (aStorage == S::Extended) return aWriter = ValueWriter::Extended, true;
      if (aStorage == S::Decimal) return aWriter = ValueWriter::DecimalNumber, true;
      return false;
    case TWriteForm::Currency:
      if (aStorage != S::Currency) return false;
      return aWriter = ValueWriter::Currency, true;
    case TWriteForm::Date:
    case TWriteForm::Time:
    case TWriteForm::TimeStamp:
      if (aStorage != S::DateTime) return false;
      aWriter = aForm == TWriteForm::Date   ? ValueWriter::Date
                : aForm == TWriteForm::Time ? ValueWriter::Time
                                            : ValueWriter::TimeStamp;
      return true;
    case TWriteForm::Blob:
      if (aStorage != S::Bytes) return false;
      return aWriter = ValueWriter::Blob, true;
    case TWriteForm::None:
    case TWriteForm::DataSet:
      return false;
  }
  return false;
}

// ASCII characters that the JSON writer escapes; every byte from 0x80 up is escaped too.
std::array<bool, 256> MakeEscaped() {
  std::array<bool, 256> escaped{};
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    escaped[static_cast<std::size_t>(c)] =
        c >= 0x80 || TJsonBase::Encode(std::string_view(&ch, 1)) != std::string_view(&ch, 1);
  }
  return escaped;
}

// Whether eight characters hold one that the JSON writer escapes (see MakeEscaped).
std::uint64_t EscapedBytes(std::uint64_t x) {
  return lanes::ControlOrHighBytes(x) | lanes::BytesEqual(x, '"') | lanes::BytesEqual(x, '\\') |
         lanes::BytesEqual(x, '/');
}

bool IsPlain(std::string_view aText) {
  static const std::array<bool, 256> escaped = MakeEscaped();
  const char* p = aText.data();
  const std::size_t n = aText.size();
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i)
      if (escaped[static_cast<unsigned char>(p[i])]) return false;
    return true;
  }
  // Eight characters at a time; the last word overlaps the one before it.
  for (std::size_t i = 0; i + 8 < n; i += 8)
    if (EscapedBytes(lanes::Load(p + i)) != 0) return false;
  return EscapedBytes(lanes::Load(p + n - 8)) == 0;
}

// How the JSON writer spells each ASCII character inside a string: empty when as itself.
struct AsciiEscapes {
  std::array<std::array<char, 8>, 128> Text{};
  std::array<std::uint8_t, 128> Length{};
  AsciiEscapes() {
    for (int c = 0; c < 128; ++c) {
      const char ch = static_cast<char>(c);
      const std::string escaped = TJsonBase::Encode(std::string_view(&ch, 1));
      if (escaped == std::string_view(&ch, 1)) continue;
      std::memcpy(Text[c].data(), escaped.data(), escaped.size());
      Length[c] = static_cast<std::uint8_t>(escaped.size());
    }
  }
};

constexpr char kLowerHex[] = "0123456789abcdef";

char* PutUnitEscape(char* p, char32_t aUnit) {
  p[0] = '\\';
  p[1] = 'u';
  p[2] = kLowerHex[(aUnit >> 12) & 15];
  p[3] = kLowerHex[(aUnit >> 8) & 15];
  p[4] = kLowerHex[(aUnit >> 4) & 15];
  p[5] = kLowerHex[aUnit & 15];
  return p + 6;
}

// "\u0080" to "\u07ff", the escapes of two-byte characters, each in an eight-byte slot so that
// one fixed-size copy writes it (the two spare bytes are overwritten by what follows).
struct TwoByteEscapes {
  std::array<std::array<char, 8>, 0x800 - 0x80> Text{};
  TwoByteEscapes() {
    for (char32_t unit = 0x80; unit < 0x800; ++unit) PutUnitEscape(Text[unit - 0x80].data(), unit);
  }
};

// The longest a character's escaped form is per byte of its UTF-8 text (a control character:
// one byte, six characters).
constexpr std::size_t kMaxEscapedPerByte = 6;

// Writes `aText` escaped as the JSON writer escapes it (TJsonBase::EncodeTo), straight into
// the buffer: plain runs are copied eight characters at a time and each other character gets
// its escape. False (nothing kept) for a text with malformed UTF-8, which the JSON writer's
// own rules replace, or one too long to fit the buffer at its longest.
bool PutEscaped(TTextBuffer& aBuffer, std::string_view aText) {
  static const AsciiEscapes escapes;
  static const TwoByteEscapes twoByte;
  if (aText.size() > (TTextBuffer::kCapacity - 2) / kMaxEscapedPerByte) return false;
  char* const start = aBuffer.Room(aText.size() * kMaxEscapedPerByte + 2);
  char* p = start;
  *p++ = '"';
  const char* s = aText.data();
  const char* const end = s + aText.size();
  while (s < end) {
    // The plain run before the next character to escape
    const char* run = s;
    while (end - s >= 8) {
      const std::uint64_t stops = EscapedBytes(lanes::LoadInOrder(s));
      if (stops != 0) {
        s += std::countr_zero(stops) / 8;
        break;
      }
      s += 8;
    }
    if (end - s < 8)
      while (s < end && static_cast<unsigned char>(*s) < 0x80 &&
             escapes.Length[static_cast<unsigned char>(*s)] == 0)
        ++s;
    std::memcpy(p, run, static_cast<std::size_t>(s - run));
    p += s - run;
    if (s == end) break;
    const auto c = static_cast<unsigned char>(*s);
    if (c < 0x80) {
      if (escapes.Length[c] == 0) {  // '/' etc. stop the word test; copy the plain ones on
        *p++ = *s++;
        continue;
      }
      std::memcpy(p, escapes.Text[c].data(), 8);
      p += escapes.Length[c];
      ++s;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF && end - s >= 2 &&
        (static_cast<unsigned char>(s[1]) & 0xC0) == 0x80) {
      // Two bytes, the letters of most languages written in Latin script
      const auto unit = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[1]) & 0x3Fu);
      std::memcpy(p, twoByte.Text[unit - 0x80].data(), 8);
      p += 6;
      s += 2;
      continue;
    }
    char32_t cp;
    const std::size_t length =
        DecodeUtf8(std::string_view(s, static_cast<std::size_t>(end - s)), cp);
    if (length == 0) return false;  // nothing advanced: the buffer is left as it was
    if (cp >= 0x10000) {
      p = PutUnitEscape(p, 0xD800 + ((cp - 0x10000) >> 10));
      p = PutUnitEscape(p, 0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      p = PutUnitEscape(p, cp);
    }
    s += length;
  }
  *p++ = '"';
  aBuffer.Advance(p);
  return true;
}

void PutString(TTextBuffer& aBuffer, std::string_view aText) {
  if (PutEscaped(aBuffer, aText)) return;
  if (aText.size() <= TTextBuffer::kCapacity - 2 && IsPlain(aText)) {
    char* p = aBuffer.Room(aText.size() + 2);
    *p++ = '"';
    if (!aText.empty()) std::memcpy(p, aText.data(), aText.size());  // an empty text has no data
    p += aText.size();
    *p++ = '"';
    aBuffer.Advance(p);
    return;
  }
  std::string quoted;
  AppendJsonString(aText, quoted);
  aBuffer.Put(quoted);
}

// A date-time as the ISO text of `aWriter`, quoted.
void PutDateTime(TTextBuffer& aBuffer, ValueWriter aWriter, std::int64_t aMilliseconds,
                 DayCache& aCache) {
  iso::DateTimeParts t;
  const TDateTime value = TDateTime::FromMilliseconds(aMilliseconds);
  const std::int64_t day = value.Days();
  if (day != aCache.Day) {
    DecodeDate(value, aCache.Year, aCache.Month, aCache.Dom);
    aCache.Day = day;
  }
  t.Year = aCache.Year, t.Month = aCache.Month, t.Day = aCache.Dom;
  DecodeTime(value, t.Hour, t.Minute, t.Second, t.MilliSecond);
  if (t.Year < 0 || t.Year > 9999) {
    // Outside the four-digit years: the general writers.
    std::string text = "\"";
    if (aWriter == ValueWriter::Date) iso::AppendDate(t, text);
    if (aWriter == ValueWriter::Time) iso::AppendTime(t, text);
    if (aWriter == ValueWriter::TimeStamp) iso::AppendTimeStamp(t, text);
    text += '"';
    aBuffer.Put(text);
    return;
  }
  char* p = aBuffer.Room(32);
  *p++ = '"';
  if (aWriter != ValueWriter::Time) {
    p = PutTwoDigits(p, static_cast<unsigned>(t.Year / 100));
    p = PutTwoDigits(p, static_cast<unsigned>(t.Year % 100));
    *p++ = '-';
    p = PutTwoDigits(p, static_cast<unsigned>(t.Month));
    *p++ = '-';
    p = PutTwoDigits(p, static_cast<unsigned>(t.Day));
  }
  if (aWriter == ValueWriter::TimeStamp) *p++ = 'T';
  if (aWriter != ValueWriter::Date) {
    p = PutTwoDigits(p, static_cast<unsigned>(t.Hour));
    *p++ = ':';
    p = PutTwoDigits(p, static_cast<unsigned>(t.Minute));
    *p++ = ':';
    p = PutTwoDigits(p, static_cast<unsigned>(t.Second));
  }
  if (aWriter == ValueWriter::TimeStamp) {
    *p++ = '.';
    *p++ = static_cast<char>('0' + t.MilliSecond / 100);
    p = PutTwoDigits(p, static_cast<unsigned>(t.MilliSecond % 100));
    *p++ = 'Z';
  }
  *p++ = '"';
  aBuffer.Advance(p);
}

// A currency value as the number its double is written as. Below 10^15 ten-thousandths the
// double's 15 rounded digits are the exact decimal value, so it is written from the integer.
char* PutCurrency(char* p, std::int64_t aScaled) {
  constexpr std::int64_t kExactLimit = 1000000000000000;
  if (aScaled <= -kExactLimit || aScaled >= kExactLimit)
    return TJsonBase::NumberToChars(TCurrency::FromScaled(aScaled).ToDouble(), p);
  std::uint64_t magnitude = static_cast<std::uint64_t>(aScaled < 0 ? -aScaled : aScaled);
  if (aScaled < 0) *p++ = '-';
  p = TJsonBase::IntegerToChars(static_cast<std::int64_t>(magnitude / 10000), p);
  const auto fraction = static_cast<std::uint32_t>(magnitude % 10000);
  if (fraction != 0) {
    // Four digits after the point, then the trailing zeros taken back.
    *p++ = '.';
    p = PutTwoDigits(p, fraction / 100);
    p = PutTwoDigits(p, fraction % 100);
    while (p[-1] == '0') --p;
  }
  return p;
}

constexpr std::size_t kScalarRoom = TJsonBase::kMaxNumberChars + 8;

void PutValue(TTextBuffer& aBuffer, Column& aColumn, std::int64_t aRow) {
  const TColumnReader& r = aColumn.Reader;
  if (r.IsNull(aRow)) {
    char* p = aBuffer.Room(4);
    aBuffer.Advance(std::copy_n("null", 4, p));
    return;
  }
  switch (aColumn.Writer) {
    case ValueWriter::Text:
      return PutString(aBuffer, r.Text(aRow));
    case ValueWriter::Date:
    case ValueWriter::Time:
    case ValueWriter::TimeStamp:
      return PutDateTime(aBuffer, aColumn.Writer, r.Int64(aRow), aColumn.Days);
    case ValueWriter::Blob: {
      std::string quoted;
      AppendJsonString(Base64EncodeMime(r.Text(aRow)), quoted);
      return aBuffer.Put(quoted);
    }
    default:
      break;
  }
  char* p = aBuffer.Room(kScalarRoom);
  switch (aColumn.Writer) {
    case ValueWriter::QuotedInt32:
    case ValueWriter::QuotedInt64:
      *p++ = '"';
      p = TJsonBase::IntegerToChars(
          aColumn.Writer == ValueWriter::QuotedInt32 ? r.Int32(aRow) : r.Int64(aRow), p);
      *p++ = '"';
      break;
    case ValueWriter::Int32:
      p = TJsonBase::IntegerToChars(r.Int32(aRow), p);
      break;
    case ValueWriter::Int64:
      p = TJsonBase::IntegerToChars(r.Int64(aRow), p);
      break;
    case ValueWriter::Boolean:
      p = r.Boolean(aRow) ? std::copy_n("true", 4, p) : std::copy_n("false", 5, p);
      break;
    case ValueWriter::Double:
      p = TJsonBase::NumberToChars(FiniteRecordNumber(r.Double(aRow), *aColumn.Name), p);
      break;
    case ValueWriter::Extended:
      p = TJsonBase::NumberToChars(
          FiniteRecordNumber(static_cast<double>(r.Extended(aRow)), *aColumn.Name), p);
      break;
    case ValueWriter::DecimalNumber:
      p = TJsonBase::NumberToChars(RecordNumberOfDecimal(r.Text(aRow), *aColumn.Name), p);
      break;
    case ValueWriter::Currency:
      p = PutCurrency(p, r.Int64(aRow));
      break;
    default:
      break;
  }
  aBuffer.Advance(p);
}

void PutRecord(TTextBuffer& aBuffer, std::vector<Column>& aColumns, std::int64_t aRow) {
  aBuffer.Put('{');
  for (Column& column : aColumns) {
    if (column.NameToken.size() <= kShortToken) {
      char* p = aBuffer.Room(kShortToken);
      std::memcpy(p, column.ShortToken, kShortToken);
      aBuffer.Advance(p + column.NameToken.size());
    } else {
      aBuffer.Put(column.NameToken);
    }
    PutValue(aBuffer, column, aRow);
  }
  aBuffer.Put('}');
}

}  // namespace

bool WriteColumnRecordsText(TDataSet& aDataSet, std::string& aOut) {
  std::vector<Column> columns;
  for (int i = 0; i < aDataSet.FieldCount(); ++i) {
    TField& field = *aDataSet.Fields(i);
    if (!field.Visible()) continue;
    ValueWriter writer;
    if (!WriterFor(WriteFormOf(field.DataType()), field.Storage(), writer)) return false;
    std::string token = columns.empty() ? "" : ",";
    AppendJsonString(TConverterUtil::ToLowerCamelCase(field.FieldName()), token);
    token += ':';
    Column column{TColumnReader(field), writer, std::move(token), {}, {}, &field.FieldName()};
    if (column.NameToken.size() <= kShortToken)
      std::memcpy(column.ShortToken, column.NameToken.data(), column.NameToken.size());
    columns.push_back(std::move(column));
  }
  const std::int64_t rows = aDataSet.RecordCount();
  auto buffer = std::make_unique<TTextBuffer>(aOut);
  buffer->Put('[');
  for (std::int64_t row = 0; row < rows; ++row) {
    if (row > 0) buffer->Put(',');
    PutRecord(*buffer, columns, row);
    if (row == 0) {
      // The first record's length stands for the rest: one allocation for the whole text
      // instead of a chain of doublings and copies.
      const std::size_t estimate = (buffer->Pending() + 1) * 9 / 8;
      aOut.reserve(aOut.size() + estimate * static_cast<std::size_t>(rows) + 2);
    }
  }
  buffer->Put(']');
  buffer->Flush();
  return true;
}

}  // namespace bramble

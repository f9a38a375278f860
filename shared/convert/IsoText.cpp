/*
 * Writes date-time parts as ISO 8601 text and reads them back, raising Exception with the
 * offending text on a bad input. The appenders write fixed-width digit groups straight into the
 * output string. ReadDate and ReadTime cut pieces at fixed positions. ReadTimeStamp scans left to
 * right: extended or basic date, optional time with optional seconds, fraction and zone. It then
 * requires every character to be used.
 */
#include "shared/convert/IsoText.h"

#include <cstdio>

#include "platform/core/Exception.h"
#include "platform/core/IntegerText.h"

namespace bramble::iso {
namespace {

void AppendDigits(int aValue, int aWidth, std::string& aOut) {
  char buf[16];
  // Zero-padded to aWidth with the sign counted in the width: -5 at width 4 gives "-005".
  const int n = std::snprintf(buf, sizeof buf, "%0*d", aWidth, aValue);
  aOut.append(buf, static_cast<std::size_t>(n));
}

// Two-digit numbers are the hot path of the record writer: no formatting call for them.
void Append2(int aValue, std::string& aOut) {
  // Correct only for 0 to 99, a range that months, days, hours, minutes, seconds and MilliSecond %
  // 100 fit; 7 gives "07".
  aOut.push_back(static_cast<char>('0' + aValue / 10));
  aOut.push_back(static_cast<char>('0' + aValue % 10));
}

void Append4(int aValue, std::string& aOut) {
  // Values outside 0 to 9999 fall back to snprintf. Inside the range, 987 is written as "0987".
  if (aValue < 0 || aValue > 9999) return AppendDigits(aValue, 4, aOut);
  aOut.push_back(static_cast<char>('0' + aValue / 1000));
  aOut.push_back(static_cast<char>('0' + aValue / 100 % 10));
  aOut.push_back(static_cast<char>('0' + aValue / 10 % 10));
  aOut.push_back(static_cast<char>('0' + aValue % 10));
}

[[noreturn]] void InvalidInteger(std::string_view aText) {
  throw Exception("'" + std::string(aText) + "' is not a valid integer value");
}

// 1-based, clipped substring: the pieces of the fixed-position readers.
std::string_view Copy(std::string_view aText, std::size_t aFrom, std::size_t aCount) {
  // aFrom is 1-based. A start of 0 wraps around through the unsigned subtraction and gives an
  // empty view, as does a start past the end. substr clips the count, so Copy("12:3", 4, 2) is
  // "3".
  if (aFrom - 1 >= aText.size()) return {};
  return aText.substr(aFrom - 1, aCount);
}

// Reads exactly `aCount` decimal digits at `aPos`, advancing it; false when they are not there.
bool Digits(std::string_view aText, std::size_t& aPos, std::size_t aCount, int& aValue) {
  // The length check comes before any read. On failure aPos and aValue are left as they were.
  if (aPos > aText.size() || aText.size() - aPos < aCount) return false;
  int value = 0;
  for (std::size_t k = 0; k < aCount; ++k) {
    const char c = aText[aPos + k];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  aPos += aCount;
  aValue = value;
  return true;
}

bool At(std::string_view aText, std::size_t aPos, char aChar) {
  return aPos < aText.size() && aText[aPos] == aChar;
}

// The number that the characters [aFrom, aFrom + aCount) of aText spell when they are all
// decimal digits (what StrToInt reads them as), else -1.
int PlainDigits(std::string_view aText, std::size_t aFrom, std::size_t aCount) {
  int value;
  // aFrom is a copy, so Digits advancing it has no effect on the caller. Positions here are
  // 0-based.
  return Digits(aText, aFrom, aCount, value) ? value : -1;
}

}  // namespace

void InvalidTimeStamp(std::string_view aText) {
  throw Exception("'" + std::string(aText) + "' is not a valid ISO 8601 date and time");
}

void AppendDate(const DateTimeParts& aParts, std::string& aOut) {
  Append4(aParts.Year, aOut);
  aOut.push_back('-');
  Append2(aParts.Month, aOut);
  aOut.push_back('-');
  Append2(aParts.Day, aOut);
}

void AppendTime(const DateTimeParts& aParts, std::string& aOut) {
  Append2(aParts.Hour, aOut);
  aOut.push_back(':');
  Append2(aParts.Minute, aOut);
  aOut.push_back(':');
  Append2(aParts.Second, aOut);
}

void AppendTimeStamp(const DateTimeParts& aParts, std::string& aOut) {
  AppendDate(aParts, aOut);
  aOut.push_back('T');
  AppendTime(aParts, aOut);
  aOut.push_back('.');
  // The milliseconds are written as three digits, the hundreds first: 45 gives "045".
  aOut.push_back(static_cast<char>('0' + aParts.MilliSecond / 100));
  Append2(aParts.MilliSecond % 100, aOut);
  // Always Z, since the parts carry no offset.
  aOut.push_back('Z');
}

std::int32_t StrToInt(std::string_view aText) {
  std::int64_t value = 0;
  // TryReadIntegerText is limited to 32 bits. Any failure raises with the piece's text.
  if (!TryReadIntegerText(aText, 32, value)) InvalidInteger(aText);
  return static_cast<std::int32_t>(value);
}

DateTimeParts ReadDate(std::string_view aText) {
  DateTimeParts parts;
  // The usual all-digit pieces need no general integer reading.
  parts.Year = PlainDigits(aText, 0, 4);
  parts.Month = PlainDigits(aText, 5, 2);
  parts.Day = PlainDigits(aText, 8, 2);
  if (parts.Year >= 0 && parts.Month >= 0 && parts.Day >= 0) return parts;
  parts.Year = StrToInt(Copy(aText, 1, 4));
  parts.Month = StrToInt(Copy(aText, 6, 2));
  parts.Day = StrToInt(Copy(aText, 9, 2));
  return parts;
}

DateTimeParts ReadTime(std::string_view aText) {
  DateTimeParts parts;
  // No fast path and no separator check. A piece clipped by a short text goes to StrToInt as it
  // is.
  parts.Hour = StrToInt(Copy(aText, 1, 2));
  parts.Minute = StrToInt(Copy(aText, 4, 2));
  parts.Second = StrToInt(Copy(aText, 7, 2));
  return parts;
}

DateTimeParts ReadTimeStamp(std::string_view aText, int& aOffsetMinutes) {
  DateTimeParts parts;
  // Reset first, so a text without an offset reports 0.
  aOffsetMinutes = 0;
  std::size_t pos = 0;
  // Date: extended (YYYY-MM-DD) or basic (YYYYMMDD) form.
  if (!Digits(aText, pos, 4, parts.Year)) InvalidTimeStamp(aText);
  // The character after the year decides the form for the rest of the date.
  const bool extended = At(aText, pos, '-');
  if (extended) ++pos;
  if (!Digits(aText, pos, 2, parts.Month)) InvalidTimeStamp(aText);
  // pos++ runs even on a mismatch, but the throw makes that harmless.
  if (extended && !At(aText, pos++, '-')) InvalidTimeStamp(aText);
  if (!Digits(aText, pos, 2, parts.Day)) InvalidTimeStamp(aText);

  // Time of day: hh:mm[:ss[.fff]] (or without colons), after "T" or a blank.
  if (At(aText, pos, 'T') || At(aText, pos, 't') || At(aText, pos, ' ')) {
    ++pos;
    if (!Digits(aText, pos, 2, parts.Hour)) InvalidTimeStamp(aText);
    const bool colons = At(aText, pos, ':');
    if (colons) ++pos;
    if (!Digits(aText, pos, 2, parts.Minute)) InvalidTimeStamp(aText);
    // Seconds are optional. With colons they need a ':'; without, they need another digit.
    if (colons ? At(aText, pos, ':')
               : (pos < aText.size() && aText[pos] >= '0' && aText[pos] <= '9')) {
      if (colons) ++pos;
      if (!Digits(aText, pos, 2, parts.Second)) InvalidTimeStamp(aText);
      if (At(aText, pos, '.') || At(aText, pos, ',')) {
        ++pos;
        // Milliseconds are the first three digits of the fraction; further digits are dropped.
        int scale = 100;
        std::size_t fractionDigits = 0;
        while (pos < aText.size() && aText[pos] >= '0' && aText[pos] <= '9') {
          parts.MilliSecond += (aText[pos] - '0') * scale;
          scale /= 10;
          ++pos, ++fractionDigits;
        }
        // A '.' or ',' with no digits after it is refused.
        if (fractionDigits == 0) InvalidTimeStamp(aText);
      }
    }
    // Zone designator.
    if (At(aText, pos, 'Z') || At(aText, pos, 'z')) {
      ++pos;
    } else if (At(aText, pos, '+') || At(aText, pos, '-')) {
      const int sign = aText[pos++] == '-' ? -1 : 1;
      int hours = 0, minutes = 0;
      if (!Digits(aText, pos, 2, hours)) InvalidTimeStamp(aText);
      if (At(aText, pos, ':')) {
        ++pos;
        if (!Digits(aText, pos, 2, minutes)) InvalidTimeStamp(aText);
      } else if (pos < aText.size() && !Digits(aText, pos, 2, minutes)) {
        InvalidTimeStamp(aText);
      }
      if (hours > 23 || minutes > 59) InvalidTimeStamp(aText);
      // "+05:30" gives 330 and "-01" gives -60. The caller subtracts this to reach UTC.
      aOffsetMinutes = sign * (hours * 60 + minutes);
    }
  }
  // Any unread character, such as a trailing blank, makes the whole text invalid.
  if (pos != aText.size()) InvalidTimeStamp(aText);
  return parts;
}

}  // namespace bramble::iso

#include "platform/data/ValueText.h"

#include <charconv>
#include <cmath>

#include "platform/core/AsciiCase.h"
#include "platform/core/Blanks.h"
#include "platform/core/Exception.h"

namespace bramble {

namespace {

// Room for the largest double in fixed notation (309 digits) with any scale servers use.
constexpr size_t kFixedBuffer = 400;

// Scales the fast decimal printing handles, and the bound below which decimals at such a scale
// are further apart than neighbouring doubles (so at most one of them reads back as a value).
constexpr int kFastScaleMax = 15;
constexpr double kFastScaledLimit = 4503599627370496.0;  // 2^52
constexpr double kPowersOf10[kFastScaleMax + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Rounds to the nearest whole number, ties to even (as std::nearbyint in the default rounding
// mode). Adding and taking away 1.5 * 2^52 leaves no fraction bits for numbers below 2^51, and
// costs two additions where std::nearbyint is a library call on the baseline instruction set.
double RoundToWhole(double value) {
  constexpr double kNoFractionBits = 6755399441055744.0;  // 1.5 * 2^52
  if (std::fabs(value) < 2251799813685248.0)              // 2^51
    return (value + kNoFractionBits) - kNoFractionBits;
  return std::nearbyint(value);
}

// Prints `value` at `scale` without a general double-to-text conversion when the nearest
// decimal of that scale reads back as exactly `value`: that decimal is then the only one
// of the scale that does, so it is also what the shortest text padded to the scale gives.
// Returns false (nothing written) when the slow path must decide.
bool FastFixedDecimal(double value, int scale, DecimalText& out, std::string_view& text) {
  if (scale < 0 || scale > kFastScaleMax || value == 0) return false;
  const double scaled = value * kPowersOf10[scale];
  if (!(std::fabs(scaled) < kFastScaledLimit)) return false;  // also NaN and infinities
  const double whole = RoundToWhole(scaled);
  if (whole / kPowersOf10[scale] != value) return false;
  const bool negative = whole < 0;
  auto magnitude = static_cast<std::uint64_t>(negative ? -whole : whole);
  // Digits right-aligned in the buffer, the point and leading zeros put in front of them
  // (at most 16 digits, a point, a leading zero and a sign)
  static_assert(sizeof out.digits >= 20);
  char* const last = out.digits + sizeof out.digits;
  char* p = last;
  const auto places = static_cast<size_t>(scale);
  for (size_t written = 0; magnitude != 0 || written <= places; ++written) {
    if (written == places && places > 0) *--p = '.';
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  if (negative) *--p = '-';
  text = std::string_view(p, static_cast<size_t>(last - p));
  return true;
}

// Reads the date and time forms of value texts, moving along the text.
struct DateTimeReader {
  std::string_view s;
  std::size_t i = 0;

  bool Digits(int aCount, int& aValue) {
    aValue = 0;
    for (int k = 0; k < aCount; ++k) {
      if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
      aValue = aValue * 10 + (s[i++] - '0');
    }
    return true;
  }
  bool Char(char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  bool AtEnd() const { return i == s.size(); }
  // "YYYY-MM-DD", a day of that month.
  bool Date(DateTimeValue& v) {
    return Digits(4, v.year) && Char('-') && Digits(2, v.month) && Char('-') && Digits(2, v.day) &&
           v.month >= 1 && v.month <= 12 && v.day >= 1 && v.day <= DaysInMonth(v.year, v.month);
  }
  // "HH:MM[:SS[.fraction]]", a time of day; the fraction is cut to milliseconds.
  bool Time(DateTimeValue& v) {
    if (!Digits(2, v.hour) || !Char(':') || !Digits(2, v.minute)) return false;
    if (Char(':')) {
      if (!Digits(2, v.second)) return false;
      if (Char('.')) {
        int ms = 0, digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
          if (digits < 3) ms = ms * 10 + (s[i] - '0');
          ++digits, ++i;
        }
        if (digits == 0) return false;
        for (; digits < 3; ++digits) ms *= 10;
        v.millisecond = ms;
      }
    }
    return v.hour <= 23 && v.minute <= 59 && v.second <= 59;
  }
  // The end of the text, or a zone designator ("Z", "+02", "-03:30") that ends it.
  bool ZoneOrEnd() {
    if (AtEnd() || (s[i] == 'Z' && i + 1 == s.size())) return true;
    if (s[i] != '+' && s[i] != '-') return false;
    for (++i; i < s.size(); ++i)
      if ((s[i] < '0' || s[i] > '9') && s[i] != ':') return false;
    return true;
  }
};

// The two digits at `p` as a number, -1 when either is not a digit.
[[gnu::always_inline]] inline int TwoDigits(const char* p) {
  const unsigned a = static_cast<unsigned char>(p[0]) - unsigned{'0'};
  const unsigned b = static_cast<unsigned char>(p[1]) - unsigned{'0'};
  return a <= 9 && b <= 9 ? static_cast<int>(a * 10 + b) : -1;
}

// The fixed-width forms servers print most, "YYYY-MM-DD" at `p` and "HH:MM:SS" at `p`, read
// in one step. The day is checked against 31 only (the caller's encoding checks the month);
// false leaves the general reader to decide and to report.
[[gnu::always_inline]] inline bool FixedWidthDate(const char* p, DateTimeValue& v) {
  const int century = TwoDigits(p), year = TwoDigits(p + 2);
  const int month = TwoDigits(p + 5), day = TwoDigits(p + 8);
  if (century < 0 || year < 0 || p[4] != '-' || p[7] != '-' || month < 1 || month > 12 || day < 1 ||
      day > 28)
    return false;
  v.year = century * 100 + year;
  v.month = month;
  v.day = day;
  return true;
}

[[gnu::always_inline]] inline bool FixedWidthTime(const char* p, DateTimeValue& v) {
  const int hour = TwoDigits(p), minute = TwoDigits(p + 3), second = TwoDigits(p + 6);
  if (hour < 0 || minute < 0 || second < 0 || p[2] != ':' || p[5] != ':' || hour > 23 ||
      minute > 59 || second > 59)
    return false;
  v.hour = hour;
  v.minute = minute;
  v.second = second;
  return true;
}

constexpr size_t kDateWidth = 10;      // YYYY-MM-DD
constexpr size_t kTimeWidth = 8;       // HH:MM:SS
constexpr size_t kDateTimeWidth = 19;  // YYYY-MM-DD HH:MM:SS

[[noreturn]] void NotValid(std::string_view aText, const char* aWhat) {
  throw Exception(Quoted(aText) + " is not a valid " + aWhat);
}

}  // namespace

std::int64_t ParseInt64(std::string_view aText) {
  std::string_view t = TrimBlanks(aText);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || p != t.data() + t.size())
    throw Exception(Quoted(aText) + " is not a valid integer value");
  return v;
}

double ParseDouble(std::string_view aText) {
  std::string_view t = TrimBlanks(aText);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  double v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || p != t.data() + t.size())
    throw Exception(Quoted(aText) + " is not a valid floating point value");
  return v;
}

long double ParseExtended(std::string_view aText) {
  std::string_view t = TrimBlanks(aText);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  long double v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || p != t.data() + t.size())
    throw Exception(Quoted(aText) + " is not a valid floating point value");
  return v;
}

bool ParseBoolean(std::string_view aText) {
  const std::string_view t = TrimBlanks(aText);
  if (EqualsIgnoringCase(t, "true") || t == "1") return true;
  if (EqualsIgnoringCase(t, "false") || t == "0") return false;
  throw Exception(Quoted(aText) + " is not a valid boolean value");
}

template <typename T>
static std::string ShortestText(T aValue) {
  char buf[128];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, aValue);
  return ec == std::errc() ? std::string(buf, p) : std::string();
}

std::string DoubleText(double aValue) {
  return ShortestText(aValue);
}
std::string FloatText(float aValue) {
  return ShortestText(aValue);
}
std::string ExtendedText(long double aValue) {
  return ShortestText(aValue);
}

std::string DoubleDecimalText(double aValue) {
  if (!std::isfinite(aValue))
    throw Exception("'" + DoubleText(aValue) + "' is not a valid BCD value");
  char buf[400];  // the longest fixed form of a double is about 330 characters
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, aValue, std::chars_format::fixed);
  if (ec != std::errc()) throw Exception("'" + DoubleText(aValue) + "' is not a valid BCD value");
  return CanonicalDecimal(std::string_view(buf, static_cast<std::size_t>(p - buf)));
}

bool IsCanonicalDecimal(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  const std::size_t intStart = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  if (i == intStart) return false;
  if (i < t.size() && t[i] == '.') {
    const std::size_t fracStart = ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == fracStart) return false;
  }
  return i == t.size() && t.size() <= kMaxDecimalText;
}

std::string CanonicalDecimal(std::string_view aText) {
  auto fail = [&]() -> std::string {
    if (aText.size() > kMaxDecimalText) throw Exception("Decimal value is too long");
    throw Exception(Quoted(aText) + " is not a valid BCD value");
  };
  std::string_view t = TrimBlanks(aText);
  std::string out;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    if (t.front() == '-') out.push_back('-');
    t.remove_prefix(1);
  }
  const std::size_t dot = t.find('.');
  std::string_view intPart = t.substr(0, dot);
  std::string_view fracPart =
      dot == std::string_view::npos ? std::string_view{} : t.substr(dot + 1);
  if (intPart.empty() && fracPart.empty()) return fail();
  for (char c : intPart)
    if (c < '0' || c > '9') return fail();
  for (char c : fracPart)
    if (c < '0' || c > '9') return fail();
  out += intPart.empty() ? std::string_view("0") : intPart;
  if (!fracPart.empty()) {
    out.push_back('.');
    out += fracPart;
  }
  if (out.size() > kMaxDecimalText) return fail();
  return out;
}

std::int64_t DecimalToInt64(std::string_view aCanonical) {
  std::string_view t = aCanonical;
  const bool negative = !t.empty() && t.front() == '-';
  if (negative) t.remove_prefix(1);
  const std::size_t dot = t.find('.');
  const std::string_view intPart = t.substr(0, dot);
  const std::string_view frac =
      dot == std::string_view::npos ? std::string_view{} : t.substr(dot + 1);
  std::uint64_t mag = 0;
  auto fail = [&]() -> std::int64_t {
    throw Exception(Quoted(aCanonical) + " is out of the integer range");
  };
  for (char c : intPart) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (mag > (UINT64_MAX - d) / 10) return fail();
    mag = mag * 10 + d;
  }
  if (!frac.empty()) {
    const int first = frac[0] - '0';
    bool rest = false;
    for (std::size_t i = 1; i < frac.size(); ++i) rest = rest || frac[i] != '0';
    if (first > 5 || (first == 5 && (rest || (mag & 1) != 0))) {
      if (mag == UINT64_MAX) return fail();
      ++mag;
    }
  }
  if (negative) {
    if (mag > std::uint64_t{1} << 63) return fail();
    return static_cast<std::int64_t>(0 - mag);
  }
  if (mag > static_cast<std::uint64_t>(INT64_MAX)) return fail();
  return static_cast<std::int64_t>(mag);
}

std::string ScaledToDecimal(std::int64_t unscaled, int scale) {
  bool negative = unscaled < 0;
  // Magnitude as unsigned so that INT64_MIN does not overflow
  std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(unscaled) : static_cast<std::uint64_t>(unscaled);
  std::string digits = std::to_string(magnitude);
  if (scale > 0) {
    if (digits.size() <= static_cast<size_t>(scale))
      digits.insert(0, scale + 1 - digits.size(), '0');
    digits.insert(digits.size() - scale, 1, '.');
  } else if (scale < 0 && magnitude != 0) {
    digits.append(static_cast<size_t>(-scale), '0');
  }
  return negative ? "-" + digits : digits;
}

std::string FixedDecimal(double value, int scale) {
  DecimalText out;
  return std::string(FixedDecimal(value, scale, out));
}

std::string_view FixedDecimal(double value, int scale, DecimalText& decimal) {
  if (!std::isfinite(value))
    throw Exception("cannot store " + std::to_string(value) + " as a decimal");
  if (std::string_view fast; FastFixedDecimal(value, scale, decimal, fast)) return fast;
  std::string& out = decimal.text;
  char buffer[kFixedBuffer];
  // The shortest text that reads back as `value` is usually the decimal that was stored
  // ("1234.5" for 1234.5) and is much cheaper to make than a rounded one: pad it when it
  // has no more decimals than the scale, round only when it has more.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec == std::errc()) {
    std::string_view text(buffer, static_cast<size_t>(end - buffer));
    size_t point = text.find('.');
    size_t decimals = point == std::string_view::npos ? 0 : text.size() - point - 1;
    if (decimals <= static_cast<size_t>(scale)) {
      out.assign(text);
      if (scale > 0 && point == std::string_view::npos) out += '.';
      out.append(static_cast<size_t>(scale) - decimals, '0');
      return out;
    }
  }
  auto [roundedEnd, roundedEc] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, scale);
  if (roundedEc != std::errc())
    throw Exception("cannot store " + std::to_string(value) + " as a decimal");
  out.assign(buffer, roundedEnd);
  return out;
}

std::string HexDecode(std::string_view aHex) {
  if (aHex.size() % 2) NotValid(aHex, "hexadecimal text");
  std::string out(aHex.size() / 2, '\0');
  for (size_t i = 0; i < out.size(); ++i) {
    const int high = HexDigitValue(aHex[2 * i]), low = HexDigitValue(aHex[2 * i + 1]);
    if (high < 0 || low < 0) NotValid(aHex, "hexadecimal text");
    out[i] = static_cast<char>(high << 4 | low);
  }
  return out;
}

DateTimeValue ParseDate(std::string_view aText) {
  DateTimeValue v;
  if (aText.size() == kDateWidth && FixedWidthDate(aText.data(), v)) return v;
  DateTimeReader r{aText};
  if (!r.Date(v) || !r.AtEnd()) NotValid(aText, "date");
  return v;
}

DateTimeValue ParseTime(std::string_view aText) {
  DateTimeValue v;
  if (aText.size() == kTimeWidth && FixedWidthTime(aText.data(), v)) return v;
  DateTimeReader r{aText};
  if (!r.Time(v) || !r.ZoneOrEnd()) NotValid(aText, "time");
  return v;
}

DateTimeValue ParseDateTime(std::string_view aText) {
  if (DateTimeValue fast;
      (aText.size() == kDateWidth && FixedWidthDate(aText.data(), fast)) ||
      (aText.size() == kDateTimeWidth && (aText[kDateWidth] == ' ' || aText[kDateWidth] == 'T') &&
       FixedWidthDate(aText.data(), fast) && FixedWidthTime(aText.data() + kDateWidth + 1, fast)))
    return fast;
  DateTimeValue v;
  DateTimeReader r{aText};
  if (!r.Date(v)) NotValid(aText, "date and time");
  if (r.AtEnd()) return v;
  if (!(r.Char(' ') || r.Char('T')) || !r.Time(v) || !r.ZoneOrEnd())
    NotValid(aText, "date and time");
  return v;
}

// The field's text form: a date, a time of day, or both, blanks around them allowed, no zone.
TDateTime TextToDateTime(std::string_view aText) {
  const std::string_view t = TrimBlanks(aText);
  DateTimeReader r{t};
  DateTimeValue v;
  TDateTime result;
  bool ok = false;
  if (t.size() >= 3 && t[2] == ':') {
    ok = r.Time(v) && r.AtEnd();
  } else if (r.Date(v)) {
    ok = r.AtEnd() || ((r.Char(' ') || r.Char('T')) && r.Time(v) && r.AtEnd());
  }
  if (!ok || (v.year != 0 && !TryEncodeDate(v.year, v.month, v.day, result)))
    throw Exception(Quoted(aText) + " is not a valid date and time");
  TDateTime time;
  TryEncodeTime(v.hour, v.minute, v.second, v.millisecond, time);
  return TDateTime{(v.year != 0 ? result.Milliseconds : 0) + time.Milliseconds};
}

}  // namespace bramble

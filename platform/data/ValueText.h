#pragma once
// The text forms of field values, in one place for the data layer, the drivers, the binary
// stream and the converters: whole numbers, reals, booleans, exact decimals, bytes as hex and
// the date and time texts database servers print. Readers reject malformed text with
// bramble::Exception rather than guessing; surrounding blanks (see core/Blanks.h) are allowed
// where a reader says so.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/Excerpt.h"  // Quoted, which the readers below use in their messages
#include "platform/data/DateTime.h"

namespace bramble {


// Whole number: optional sign, decimal digits, surrounding blanks. Raises
// "'<text>' is not a valid integer value".
std::int64_t ParseInt64(std::string_view aText);
// A real in decimal or exponent form, or NaN / Inf / Infinity in any case, optional sign and
// surrounding blanks. Raises "'<text>' is not a valid floating point value".
double ParseDouble(std::string_view aText);
long double ParseExtended(std::string_view aText);
// "true"/"false" (any case), "1"/"0". "'<text>' is not a valid boolean value" otherwise.
bool ParseBoolean(std::string_view aText);

// Shortest text that reads back to the same value.
std::string DoubleText(double aValue);
std::string FloatText(float aValue);
std::string ExtendedText(long double aValue);

// Longest decimal text held: the longest a database prints (131072 integer digits, a point,
// 16383 fraction digits and a sign), so that no stored decimal is ever refused for its length.
inline constexpr std::size_t kMaxDecimalText = 131072 + 1 + 16383 + 1;
// A decimal in canonical form: optional "-", digits, optional "." and digits. Accepts a
// leading "+", surrounding blanks and a missing integer part (".5" -> "0.5"); a trailing "."
// is dropped. The digits themselves are kept as given (no rounding, trailing zeros stay).
// Raises "'<text>' is not a valid BCD value", and "Decimal value is too long" beyond
// kMaxDecimalText.
std::string CanonicalDecimal(std::string_view aText);
// True when `aText` is already in canonical form.
bool IsCanonicalDecimal(std::string_view aText);
// The canonical decimal rounded to a whole number, half to even; raises on overflow.
std::int64_t DecimalToInt64(std::string_view aCanonical);
// Plain decimal text (no exponent) of a finite double, shortest that reads back the same.
std::string DoubleDecimalText(double aValue);
// The decimal text of `unscaled` * 10^-scale, e.g. (-1250, 2) -> "-12.50".
std::string ScaledToDecimal(std::int64_t aUnscaled, int aScale);
// `value` as a decimal text with exactly `scale` decimals (rounded), e.g. (2.5, 2) -> "2.50".
// Raises for NaN and infinities, which no decimal holds.
std::string FixedDecimal(double aValue, int aScale);
// Where FixedDecimal below writes: the usual values go into `digits`, others into `text`.
struct DecimalText {
  char digits[32];
  std::string text;
};
// The same without allocating (for a value per row): the text stays valid until `aOut` is
// used again.
std::string_view FixedDecimal(double aValue, int aScale, DecimalText& aOut);

// Decodes hexadecimal digit pairs; raises on an odd count or a non-hex digit.
std::string HexDecode(std::string_view aHex);

// The date and time texts servers print: "YYYY-MM-DD", "HH:MM[:SS[.fraction]]" and
// "YYYY-MM-DD[ T]HH:MM[:SS[.fraction]]"; the fraction is cut to milliseconds and a trailing
// zone ("+02", "-03:30", "Z") after a time is ignored. Fields are checked against the calendar
// month and a time of day (00:00:00 to 23:59:59.999). Raise "'<text>' is not a valid date",
// "... time" or "... date and time".
DateTimeValue ParseDate(std::string_view aText);
DateTimeValue ParseTime(std::string_view aText);
DateTimeValue ParseDateTime(std::string_view aText);

}  // namespace bramble

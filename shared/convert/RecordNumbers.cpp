/*
 * Turns numbers from the records text into values that a dataset field can hold. Currency values
 * are scaled to ten-thousandths and clamped near the ends of the range. Decimal text is read as a
 * double. Non-finite floating values are refused. Every failure raises EDataSetConverterException,
 * built from the field name and the offending value.
 */
#include "shared/convert/RecordNumbers.h"

#include <charconv>
#include <cmath>

#include "platform/data/ValueText.h"
#include "shared/convert/DataSetConverterException.h"

namespace bramble {

TCurrency CurrencyFromRecordNumber(double aValue, const std::string& aFieldName) {
  // The ends of the range, 922337203685477.5807 and -922337203685477.5808, to 15 digits.
  constexpr double kWrittenEnd = 922337203685478.0;
  // 2^63 is exact in a double, and so is -2^63, which is INT64_MIN. Any double in [-2^63, 2^63)
  // converts to int64 without overflow.
  constexpr double kScaledLimit = 9223372036854775808.0;   // 2^63
  // Only the scaled product is rounded, and ties go to even: a product of 2.5 becomes 2, and 3.5
  // becomes 4.
  const double scaled = std::nearbyint(aValue * 10000.0);  // default rounding: ties to even
  if (scaled >= -kScaledLimit && scaled < kScaledLimit)
    return TCurrency::FromScaled(static_cast<std::int64_t>(scaled));
  // A value such as 922337203685478 scales to at least 2^63. Since it is no further out than the
  // written end, it becomes INT64_MAX, which is 922337203685477.5807.
  if (aValue > 0 && aValue <= kWrittenEnd) return TCurrency::FromScaled(INT64_MAX);
  if (aValue < 0 && aValue >= -kWrittenEnd) return TCurrency::FromScaled(INT64_MIN);
  // NaN fails every comparison above, so NaN, infinities and values past the written ends all
  // arrive here.
  throw EDataSetConverterException("Field \"" + aFieldName + "\": " + Quoted(DoubleText(aValue)) +
                                   " is out of the currency range");
}

double RecordNumberOfDecimal(std::string_view aText, const std::string& aFieldName) {
  double value = 0;
  const auto [end, ec] = std::from_chars(aText.data(), aText.data() + aText.size(), value);
  // The whole text must be consumed; trailing characters fall through to the "not a valid decimal"
  // error.
  if (ec == std::errc() && end == aText.data() + aText.size()) return value;
  if (ec == std::errc::result_out_of_range) {
    // Too small or too large for a double: only a whole part of zeros can be too small.
    std::size_t i = aText.starts_with('-') ? 1 : 0;
    while (i < aText.size() && aText[i] == '0') ++i;
    // "0.000…1" gives 0.0 because its whole part is only zeros. "1234…" with hundreds of digits
    // has a nonzero whole part and raises.
    if (i == aText.size() || aText[i] == '.') return 0.0;
    throw EDataSetConverterException("Field \"" + aFieldName + "\": the decimal " + Quoted(aText) +
                                     " is beyond the range of a number");
  }
  throw EDataSetConverterException("Field \"" + aFieldName + "\": " + Quoted(aText) +
                                   " is not a valid decimal");
}

void RaiseNotFiniteNumber(double aValue, const std::string& aFieldName) {
  // NaN is tested first, so the sign test only ever sees infinities.
  const char* text = std::isnan(aValue) ? "NaN" : aValue > 0 ? "Infinity" : "-Infinity";
  throw EDataSetConverterException("Field \"" + aFieldName + "\": '" + text +
                                   "' is not a finite number, which JSON cannot carry; select "
                                   "it as text to read it");
}

}  // namespace bramble

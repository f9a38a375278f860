#pragma once
// Numbers of the records text that stand for currency and decimal values. The text keeps 15
// significant digits of a number, which decides what comes back and what cannot be written;
// whatever cannot is an error naming the field and the value.
#include <cmath>
#include <string>
#include <string_view>

#include "platform/data/Currency.h"

namespace bramble {

// The currency amount a number of the text stands for, rounded to the nearest ten-thousandth
// (ties to even). The ends of the currency range are written rounded outward to 15 digits
// (922337203685477.5807 as 922337203685478), so a number beyond the range by no more than that
// rounding is the range's end; one further out raises EDataSetConverterException.
TCurrency CurrencyFromRecordNumber(double aValue, const std::string& aFieldName);

// The number a decimal field's text is written as. A decimal too small for a double is 0; one
// beyond the double range (a server may hold hundreds of thousands of digits) has no number and
// raises EDataSetConverterException. `aText` is in canonical form.
double RecordNumberOfDecimal(std::string_view aText, const std::string& aFieldName);

[[noreturn, gnu::cold]] void RaiseNotFiniteNumber(double aValue, const std::string& aFieldName);
// The number a floating field's value is written as. Infinities and NaN have no JSON number:
// they raise EDataSetConverterException naming the field and the value, as a query that
// fetched one would (the text must stay JSON that any reader takes).
inline double FiniteRecordNumber(double aValue, const std::string& aFieldName) {
  if (!std::isfinite(aValue)) [[unlikely]]
    RaiseNotFiniteNumber(aValue, aFieldName);
  return aValue;
}

}  // namespace bramble

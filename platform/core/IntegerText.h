#pragma once
// Whole numbers in the tolerant text form that the integer conversions of the JSON model and
// the dataset converters read.
#include <cstdint>
#include <string_view>

namespace bramble {

// Leading spaces, an optional sign, then decimal digits, or hexadecimal digits (either case)
// after "$", "0x" or "x". A hexadecimal text is a bit pattern `aBits` wide (32 or 64): eight
// F digits read as -1 at 32 bits. False, `aValue` untouched, when the text is not of this form
// or its value does not fit `aBits`.
bool TryReadIntegerText(std::string_view aText, int aBits, std::int64_t& aValue);

}  // namespace bramble

/*
 * Reads a whole number from tolerant text into a signed 64-bit value at a chosen width. Decimal
 * text is range-checked against that width; hexadecimal text is taken as a raw bit pattern, then
 * sign-extended.
 */
#include "platform/core/IntegerText.h"

#include "platform/core/AsciiCase.h"

namespace bramble {

bool TryReadIntegerText(std::string_view S, int aBits, std::int64_t& aValue) {
  std::size_t i = 0;
  const std::size_t n = S.size();
  while (i < n && S[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (S[i] == '+' || S[i] == '-')) negative = S[i++] == '-';
  bool hex = false;
  // "0x" needs a following character to count as a prefix, so a lone "0" still reads as decimal
  // zero.
  if (i + 1 < n && S[i] == '0' && (S[i + 1] == 'x' || S[i + 1] == 'X')) {
    hex = true, i += 2;
  } else if (i < n && (S[i] == '$' || S[i] == 'x' || S[i] == 'X')) {
    hex = true, ++i;
  }
  if (i >= n) return false;
  // Width mask and sign bit: at 32 bits, 0xFFFFFFFF and 0x80000000.
  const std::uint64_t pattern = aBits >= 64 ? UINT64_MAX : (std::uint64_t{1} << aBits) - 1;
  const std::uint64_t signBit = std::uint64_t{1} << (aBits - 1);
  std::uint64_t v = 0;
  if (hex) {
    for (; i < n; ++i) {
      const int d = HexDigitValue(S[i]);
      // Refuses a digit that would shift bits past the width, e.g. a ninth digit at 32 bits.
      if (d < 0 || v > (pattern >> 4)) return false;
      v = (v << 4) | static_cast<std::uint64_t>(d);
    }
    // Sign-extend the pattern, then negate as two's complement when asked.
    std::uint64_t bits = (v & signBit) != 0 ? v | ~pattern : v;
    if (negative) bits = ~bits + 1;
    // Folds the negated pattern back into the width: "-$80000000" at 32 bits becomes 0x80000000,
    // extended to -2147483648.
    if (aBits < 64) bits = (bits & signBit) != 0 ? bits | ~pattern : bits & pattern;
    aValue = static_cast<std::int64_t>(bits);
    return true;
  }
  // A negative text may reach the sign bit's magnitude: -2147483648 is accepted at 32 bits,
  // 2147483648 is not.
  const std::uint64_t limit = negative ? signBit : signBit - 1;
  for (; i < n; ++i) {
    if (S[i] < '0' || S[i] > '9') return false;
    const auto d = static_cast<std::uint64_t>(S[i] - '0');
    // Same as v * 10 + d > limit, tested without overflowing. Any non-digit, trailing spaces
    // included, fails at the check above.
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  // Unsigned negation keeps the two's-complement meaning (and the smallest value).
  aValue = static_cast<std::int64_t>(negative ? ~v + 1 : v);
  return true;
}

}  // namespace bramble

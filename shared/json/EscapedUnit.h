#pragma once
// One UTF-16 code unit of a \u escape written as UTF-8, shared by the JSON model's string
// decoding and the converters' records scanner so that both decode escapes alike.

namespace bramble {

// Writes `aUnit` as UTF-8 at `aOut` (room for 4 bytes needed) and returns the new end. A low
// surrogate right after a high surrogate (the last 3 bytes written, none before `aBegin`)
// completes the pair into one 4-byte character; any other surrogate stays alone in its 3-byte
// form.
inline char* PutEscapedUnit(char* aOut, const char* aBegin, unsigned aUnit) {
  const auto put = [&aOut](unsigned aByte) { *aOut++ = static_cast<char>(aByte); };
  if (aUnit < 0x80) {
    put(aUnit);
  } else if (aUnit < 0x800) {
    put(0xC0 | (aUnit >> 6));
    put(0x80 | (aUnit & 0x3F));
  } else {
    const bool low = aUnit >= 0xDC00 && aUnit <= 0xDFFF && aOut - aBegin >= 3;
    const auto* tail = reinterpret_cast<const unsigned char*>(low ? aOut - 3 : aOut);
    if (low && tail[0] == 0xED && tail[1] >= 0xA0 && tail[1] <= 0xAF && (tail[2] & 0xC0) == 0x80) {
      const unsigned high = 0xD000u | ((tail[1] & 0x3Fu) << 6) | (tail[2] & 0x3Fu);
      const unsigned cp = 0x10000 + ((high - 0xD800) << 10) + (aUnit - 0xDC00);
      aOut -= 3;
      put(0xF0 | (cp >> 18));
      put(0x80 | ((cp >> 12) & 0x3F));
      put(0x80 | ((cp >> 6) & 0x3F));
      put(0x80 | (cp & 0x3F));
    } else {
      put(0xE0 | (aUnit >> 12));
      put(0x80 | ((aUnit >> 6) & 0x3F));
      put(0x80 | (aUnit & 0x3F));
    }
  }
  return aOut;
}

}  // namespace bramble

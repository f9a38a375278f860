// Encode and Decode: between UTF-8 text and the inside of a JSON string, where escapes stand
// for UTF-16 code units.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/core/AsciiCase.h"
#include "platform/core/Exception.h"
#include "shared/json/EscapedUnit.h"
#include "shared/json/JsonBase.h"
#include "shared/json/JsonTextOps.h"

namespace bramble {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// For each ASCII character: 0 when it is written as itself, the letter of its two-character
// escape, or 'u' for a \u escape.
constexpr std::array<char, 128> MakeEscapes() {
  std::array<char, 128> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  t['\b'] = 'b';
  t['\t'] = 't';
  t['\n'] = 'n';
  t['\f'] = 'f';
  t['\r'] = 'r';
  t['"'] = '"';
  t['/'] = '/';
  t['\\'] = '\\';
  return t;
}
constexpr std::array<char, 128> kEscapes = MakeEscapes();

void AppendUnitEscape(unsigned Unit, std::string& Out) {
  const char esc[6] = {'\\',
                       'u',
                       kHexDigits[(Unit >> 12) & 15],
                       kHexDigits[(Unit >> 8) & 15],
                       kHexDigits[(Unit >> 4) & 15],
                       kHexDigits[Unit & 15]};
  Out.append(esc, 6);
}

bool IsContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Reads one UTF-8 sequence starting at S[i] (a byte >= 0x80). Returns its length and sets
// CodePoint. A 3-byte surrogate (the WTF-8 form of a lone surrogate) is accepted; any other
// malformed byte is one character, U+FFFD.
std::size_t ReadUtf8(std::string_view S, std::size_t i, unsigned& CodePoint) {
  const auto b0 = static_cast<unsigned char>(S[i]);
  const std::size_t left = S.size() - i;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(S[i + k]); };
  if (b0 >= 0xC2 && b0 <= 0xDF && left >= 2 && IsContinuation(at(1))) {
    CodePoint = ((b0 & 0x1Fu) << 6) | (at(1) & 0x3Fu);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF && left >= 3 && IsContinuation(at(1)) && IsContinuation(at(2)) &&
      (b0 != 0xE0 || at(1) >= 0xA0)) {
    CodePoint = ((b0 & 0x0Fu) << 12) | ((at(1) & 0x3Fu) << 6) | (at(2) & 0x3Fu);
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4 && left >= 4 && IsContinuation(at(1)) && IsContinuation(at(2)) &&
      IsContinuation(at(3)) && (b0 != 0xF0 || at(1) >= 0x90) && (b0 != 0xF4 || at(1) < 0x90)) {
    CodePoint =
        ((b0 & 0x07u) << 18) | ((at(1) & 0x3Fu) << 12) | ((at(2) & 0x3Fu) << 6) | (at(3) & 0x3Fu);
    return 4;
  }
  CodePoint = 0xFFFD;
  return 1;
}

// The next (at most) four UTF-16 code units of S from i, as UTF-8: the text quoted by the
// error of a malformed \u escape.
std::string NextFourUnits(std::string_view S, std::size_t i) {
  std::string units;
  int taken = 0;
  while (taken < 4 && i < S.size()) {
    if (static_cast<unsigned char>(S[i]) < 0x80) {
      units += S[i++];
      ++taken;
      continue;
    }
    unsigned cp = 0;
    const std::size_t len = ReadUtf8(S, i, cp);
    if (cp >= 0x10000 && taken == 3) {
      // only its first half fits, written alone in its 3-byte form
      const unsigned high = 0xD800 + ((cp - 0x10000) >> 10);
      units += static_cast<char>(0xE0 | (high >> 12));
      units += static_cast<char>(0x80 | ((high >> 6) & 0x3F));
      units += static_cast<char>(0x80 | (high & 0x3F));
      break;
    }
    units.append(S.substr(i, len));
    taken += cp >= 0x10000 ? 2 : 1;
    i += len;
  }
  return units;
}

}  // namespace

void TJsonBase::EncodeTo(std::string_view S, std::string& Out) {
  const std::size_t n = S.size();
  std::size_t run = 0;  // start of the characters not yet copied
  std::size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(S[i]);
    if (c < 0x80) {
      const char escape = kEscapes[c];
      if (escape == 0) {
        ++i;
        continue;
      }
      Out.append(S.data() + run, i - run);
      if (escape == 'u') {
        AppendUnitEscape(c, Out);
      } else {
        Out += '\\';
        Out += escape;
      }
      run = ++i;
      continue;
    }
    Out.append(S.data() + run, i - run);
    unsigned cp = 0;
    i += ReadUtf8(S, i, cp);
    if (cp >= 0x10000) {
      AppendUnitEscape(0xD800 + ((cp - 0x10000) >> 10), Out);
      AppendUnitEscape(0xDC00 + ((cp - 0x10000) & 0x3FF), Out);
    } else {
      AppendUnitEscape(cp, Out);
    }
    run = i;
  }
  Out.append(S.data() + run, n - run);
}

std::string TJsonBase::Encode(std::string_view S) {
  std::string out;
  EncodeTo(S, out);
  return out;
}

namespace json_detail {

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = 0x8080808080808080u;

void DecodeTo(std::string_view S, std::string& Out) {
  // The decoded text is never longer than its escaped form: it is written in place, through a
  // pointer, and the string is cut to what was written at the end.
  const std::size_t base = Out.size();
  Out.resize(base + S.size());
  char* const begin = Out.data();
  char* o = begin + base;
  auto put = [&o](unsigned byte) { *o++ = static_cast<char>(byte); };
  const std::size_t n = S.size();
  std::size_t i = 0;
  while (i < n) {
    // The run before the next backslash, eight characters at a time: a word is copied whole
    // (the room is there, as the output never gets ahead of the input) and the position moves
    // only past the characters before a backslash in it.
    std::size_t at = i;
    while (n - at >= 8) {
      std::uint64_t word;
      std::memcpy(&word, S.data() + at, 8);
      std::memcpy(o, &word, 8);
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
      const std::uint64_t x = word ^ (kOnes * '\\');
      const std::uint64_t slashes = (x - kOnes) & ~x & kHighs;  // the lowest flag is exact
      if (slashes != 0) {
        const auto before = static_cast<std::size_t>(std::countr_zero(slashes) / 8);
        o += before;
        at += before;
        break;
      }
      o += 8;
      at += 8;
    }
    if (n - at < 8)
      while (at < n && S[at] != '\\') *o++ = S[at++];
    if (at == n) break;
    i = at + 1;
    if (i >= n) {
      put(0);  // a backslash at the very end escapes U+0000
      break;
    }
    const char e = S[i++];
    switch (e) {
      case 'b':
        put('\b');
        break;
      case 'f':
        put('\f');
        break;
      case 'n':
        put('\n');
        break;
      case 'r':
        put('\r');
        break;
      case 't':
        put('\t');
        break;
      case 'u': {
        // Four hexadecimal digits; fewer only where the text ends first.
        unsigned unit = 0;
        std::size_t j = i;
        for (int d; j < n && j - i < 4 && (d = HexDigitValue(S[j])) >= 0; ++j)
          unit = unit * 16 + static_cast<unsigned>(d);
        if (j == i || (j - i < 4 && j < n)) {
          Out.resize(static_cast<std::size_t>(o - begin));
          throw Exception("Invalid unicode \\u" + NextFourUnits(S, i));
        }
        i = j;
        o = PutEscapedUnit(o, begin, unit);
        break;
      }
      default:
        put(static_cast<unsigned char>(e));
        break;  // the escaped character itself
    }
  }
  Out.resize(static_cast<std::size_t>(o - begin));
}

}  // namespace json_detail

void TJsonBase::DecodeTo(std::string_view S, std::string& Out) {
  json_detail::DecodeTo(S, Out);
}

std::string TJsonBase::Decode(std::string_view S) {
  std::string out;
  json_detail::DecodeTo(S, out);
  return out;
}

}  // namespace bramble

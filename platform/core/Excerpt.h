#pragma once
// Cutting what a client or a database sent down to the length a message may quote.
#include <cstddef>
#include <string>
#include <string_view>

namespace bramble {

// Longest piece of a foreign text (a request, a value) that a message quotes: messages travel
// in answer headers, which have a hard size limit, and the text quoted may be of any length.
inline constexpr std::size_t kExcerptLength = 256;

// `aText` when it has at most `aShown` bytes; otherwise its first `aShown` bytes, shortened to
// the last whole UTF-8 character, followed by "...".
inline std::string Excerpt(std::string_view aText, std::size_t aShown = kExcerptLength) {
  if (aText.size() <= aShown) return std::string(aText);
  std::size_t end = aShown;
  // Back off over continuation bytes so that no character is cut in two.
  while (end > 0 && (static_cast<unsigned char>(aText[end]) & 0xC0) == 0x80) --end;
  std::string cut(aText.substr(0, end));
  cut += "...";
  return cut;
}

// A value as quoted in an error message: in single quotes, cut after 64 bytes ("...").
inline std::string Quoted(std::string_view aText) {
  return "'" + Excerpt(aText, 64) + "'";
}

}  // namespace bramble

#pragma once
// Blanks around a value's text: spaces and tabs only. Line breaks and other control characters
// are part of the value and are kept.
#include <string_view>

namespace bramble {

constexpr bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

constexpr std::string_view TrimBlanks(std::string_view aText) {
  while (!aText.empty() && IsBlank(aText.front())) aText.remove_prefix(1);
  while (!aText.empty() && IsBlank(aText.back())) aText.remove_suffix(1);
  return aText;
}

}  // namespace bramble

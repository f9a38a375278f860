#pragma once
// Request documents of hostile shapes, {"sql": <array>}, filled to about a given size: many
// tiny values, many empty containers, or arrays nested 500 deep.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace bramble::test {

inline std::string RequestOfItems(const std::string& aItem, std::size_t aBytes) {
  std::string text = "{\"sql\":[";
  text.reserve(aBytes + aItem.size() + 3);
  while (text.size() + aItem.size() + 3 <= aBytes) {
    text += aItem;
    text += ',';
  }
  text += aItem;
  text += "]}";
  return text;
}

// Name and text of each shape.
inline std::vector<std::pair<std::string, std::string>> HostileJsonShapes(std::size_t aBytes) {
  constexpr std::size_t kDepth = 500;  // with the object and the array around the items
  return {
      {"[1,1,...]", RequestOfItems("1", aBytes)},
      {"[[],[],...]", RequestOfItems("[]", aBytes)},
      {"[{},{},...]", RequestOfItems("{}", aBytes)},
      {"500 deep", RequestOfItems(std::string(kDepth - 2, '[') + std::string(kDepth - 2, ']'),
                                  aBytes)},
  };
}

}  // namespace bramble::test

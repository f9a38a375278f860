// Parses arbitrary bytes as a TJson and as a TJsonValue. Whatever parses must write pure
// ASCII, and that text must parse again to a tree that writes the same text. The skip ends a
// parse finds up front must be where walking each skip on its own ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/core/Exception.h"
#include "shared/json/Json.h"
#include "shared/json/JsonScan.h"

namespace {

void Check(bool Condition) {
  if (!Condition) std::abort();
}

template <class Node>
void RoundTrip(std::string_view Text) {
  Node first;
  try {
    first.Parse(Text);
  } catch (const bramble::Exception&) {
    return;
  }
  const std::string written = first.Stringify();
  for (const char c : written) Check(c >= 0x20 && c <= 0x7f);
  Node second;
  second.Parse(written);  // an error here escapes and is reported as a crash
  Check(second.Stringify() == written);
  Node copy;
  copy.Assign(&second);
  Check(copy.Stringify() == written);
}

void CheckSkipIndex(std::string_view Text) {
  const bramble::json_detail::TParseContext context(Text);
  const char* end = Text.data() + Text.size();
  for (const char* p = Text.data(); p < end; ++p) {
    if (*p != '[' && *p != '{') continue;
    if (const char* known = context.Find(p))
      Check(known == bramble::json_detail::BracketSkipEnd(p, end));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string_view text(reinterpret_cast<const char*>(Data), Size);
  CheckSkipIndex(text);
  RoundTrip<bramble::TJson>(text);
  RoundTrip<bramble::TJsonValue>(text);
  return 0;
}

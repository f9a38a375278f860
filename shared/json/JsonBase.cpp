/*
 * Implements the parts of TJsonBase that all nodes share: type names, classifying value texts, the
 * static checks, walks up the owner chain, and error raising. Objects, arrays and strings are
 * recognised only by the first and last characters of the trimmed text, so "[x]" counts as an
 * array while "[1,2" does not. Every error goes through RaiseError, which puts "<ClassName>" in
 * front and throws Exception. Parse and value type errors also quote the name of the nearest
 * enclosing pair.
 */
#include "shared/json/JsonBase.h"

#include "platform/core/AsciiCase.h"
#include "platform/core/Exception.h"
#include "platform/core/Excerpt.h"
#include "shared/json/JsonPair.h"
#include "shared/json/JsonScan.h"
#include "shared/json/JsonTextOps.h"

namespace bramble {

const char* JsonValueTypeName(TJsonValueType aType) {
  switch (aType) {
    case jvNone:
      return "jvNone";
    case jvNull:
      return "jvNull";
    case jvString:
      return "jvString";
    case jvInteger:
      return "jvInteger";
    case jvNumber:
      return "jvNumber";
    case jvBoolean:
      return "jvBoolean";
    case jvObject:
      return "jvObject";
    case jvArray:
      return "jvArray";
  }
  // Reached only for a value outside the named enumerators.
  return "jvNone";
}

void RaiseJsonListIndexError(int Index) {
  throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
}

namespace json_detail {

// The order of the checks decides the result. Enclosing characters come first, then null, true and
// false with ASCII case ignored, then integer before number, so a text both readers accept is
// jvInteger. A one-character text such as "7" skips straight to the integer check.
TJsonValueType ClassifyTrimmed(std::string_view T, std::int64_t& Integer, double& Number) {
  if (T.size() >= 2) {
    const char first = T.front();
    const char last = T.back();
    if (first == '{' && last == '}') return jvObject;
    if (first == '[' && last == ']') return jvArray;
    if (first == '"' && last == '"') return jvString;
    if (EqualsIgnoringCase(T, "null")) return jvNull;
    if (EqualsIgnoringCase(T, "true") || EqualsIgnoringCase(T, "false")) return jvBoolean;
  }
  if (TJsonBase::TryReadInteger(T, Integer)) return jvInteger;
  if (TJsonBase::TryReadNumber(T, Number)) return jvNumber;
  return jvNone;
}

}  // namespace json_detail

using json_detail::TrimView;

TJsonBase::~TJsonBase() = default;

std::string_view TJsonBase::Trim(std::string_view S) {
  return TrimView(S);
}

void TJsonBase::Split(std::string_view S, char Delimiter, std::vector<std::string>& Strings) {
  json_detail::ForEachPiece(S, Delimiter, nullptr, [&](std::string_view piece) {
    Strings.emplace_back(piece);
    return true;
  });
}

namespace {
// The length of at least 2 stops a lone quote from counting as both its own first and last
// character.
bool Enclosed(std::string_view S, char First, char Last) {
  const std::string_view t = TrimView(S);
  return t.size() >= 2 && t.front() == First && t.back() == Last;
}
}  // namespace

bool TJsonBase::IsJsonObject(std::string_view S) {
  return Enclosed(S, '{', '}');
}
bool TJsonBase::IsJsonArray(std::string_view S) {
  return Enclosed(S, '[', ']');
}
bool TJsonBase::IsJsonString(std::string_view S) {
  return Enclosed(S, '"', '"');
}

bool TJsonBase::IsJsonInteger(std::string_view S) {
  std::int64_t v = 0;
  return TryReadInteger(S, v);
}

bool TJsonBase::IsJsonNumber(std::string_view S) {
  double v = 0;
  return TryReadNumber(S, v);
}

// Unlike IsJsonObject this does not trim, so " true" gives false.
bool TJsonBase::IsJsonBoolean(std::string_view S) {
  return EqualsIgnoringCase(S, "true") || EqualsIgnoringCase(S, "false");
}

bool TJsonBase::IsJsonNull(std::string_view S) {
  return EqualsIgnoringCase(S, "null");
}

// The integer and number values read along the way are thrown away; only the kind is returned.
TJsonValueType TJsonBase::AnalyzeJsonValueType(std::string_view S) {
  std::int64_t i = 0;
  double d = 0;
  return json_detail::ClassifyTrimmed(TrimView(S), i, d);
}

// The walk starts at the node itself, so both this node and its parent count. Copying a parent
// into its child is refused.
bool TJsonBase::IsSelfOrOwner(const TJsonBase* Node) const {
  for (const TJsonBase* p = this; p != nullptr; p = p->FOwner) {
    if (p == Node) return true;
  }
  return false;
}

// The walk starts at the owner, so a pair's own name is skipped. The first node of Pair kind ends
// the search.
std::string TJsonBase::EnclosingPairName() const {
  for (const TJsonBase* p = FOwner; p != nullptr; p = p->FOwner) {
    if (p->FKind == TNodeKind::Pair) return static_cast<const TJsonPair*>(p)->Name();
  }
  return {};
}

void TJsonBase::RaiseError(std::string_view Text) const {
  std::string message = "<";
  message += ClassName();
  message += '>';
  message += Text;
  throw Exception(message);
}

void TJsonBase::RaiseParseError(std::string_view Text) const {
  // The text may be a whole request body: only its start is quoted.
  std::string text = "\"" + Excerpt(EnclosingPairName()) + "\" parse error: ";
  text += Excerpt(Text);
  RaiseError(text);
}

void TJsonBase::RaiseValueLimitError() const {
  RaiseError("document holds more than " + std::to_string(JsonParseValueLimit()) + " values");
}

void TJsonBase::RaiseValueTypeError(TJsonValueType Current, TJsonValueType Target) const {
  RaiseError("\"" + Excerpt(EnclosingPairName()) + "\" value type error: " + JsonValueTypeName(Current) +
             " to " + JsonValueTypeName(Target));
}

void TJsonBase::RaiseAssignError(const TJsonBase* Source) const {
  // A null Source is reported as "nil".
  RaiseError(std::string("assign error: ") + (Source != nullptr ? Source->ClassName() : "nil") +
             " to " + ClassName());
}

}  // namespace bramble

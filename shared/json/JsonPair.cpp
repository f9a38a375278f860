/*
 * Holds one name and the TJsonValue member it owns; parsing, printing and copying all work on that
 * value in place instead of replacing it. Parsing splits the trimmed text at top-level colons,
 * decodes the quoted name and hands the second piece to the value with the caller's context and
 * depth.
 */
#include "shared/json/JsonPair.h"

#include "shared/json/JsonScan.h"
#include "shared/json/JsonTextOps.h"

namespace bramble {

using json_detail::TParseContext;

TJsonPair::TJsonPair(TJsonBase* AOwner, std::string_view AName)
    : TJsonBase(AOwner, TNodeKind::Pair), FName(AName), FValue(this) {}

TJsonPair::~TJsonPair() = default;

void TJsonPair::Parse(std::string_view JsonString) {
  TParseContext context(JsonString);
  ParseText(JsonString, &context, 0);
}

void TJsonPair::ParseText(std::string_view JsonString, TParseContext* Context, int Depth) {
  const std::string_view t = json_detail::TrimView(JsonString);
  // Name and value are the two top-level pieces around a colon; a third piece is an error
  // whatever follows, so the scan stops there.
  std::string_view pieces[2];
  int count = 0;
  json_detail::ForEachPiece(t, ':', Context, [&](std::string_view piece) {
    if (count < 2) pieces[count] = piece;
    return ++count < 3;
  });
  // Exactly one top-level colon is required: "\"a\":1" gives two pieces, while "\"a\"" gives one
  // and "\"a\":1:2" three, both errors.
  if (count != 2) RaiseParseError(t);
  const std::string_view name = pieces[0];
  if (name.size() < 2 || name.front() != '"' || name.back() != '"') RaiseParseError(name);
  std::string decoded;
  // The name is stored unescaped and encoded again by StringifyTo.
  json_detail::DecodeTo(name.substr(1, name.size() - 2), decoded);
  FName = std::move(decoded);
  FValue.ParseText(pieces[1], Context, Depth);
}

void TJsonPair::StringifyTo(std::string& Out) const {
  Out += '"';
  EncodeTo(FName, Out);
  Out += "\":";
  FValue.StringifyTo(Out);
}

std::string TJsonPair::Stringify() const {
  std::string out;
  StringifyTo(out);
  return out;
}

void TJsonPair::CopyFrom(const TJsonPair& Source) {
  FName = Source.FName;
  FValue.CopyFrom(Source.FValue);
}

void TJsonPair::Assign(const TJsonBase* Source) {
  if (Source != nullptr && IsSelfOrOwner(Source)) RaiseAssignError(Source);
  if (Source == nullptr || KindOf(Source) != TNodeKind::Pair) RaiseAssignError(Source);
  const auto* source = static_cast<const TJsonPair*>(Source);
  std::string name = source->FName;  // read before the value changes: Source may lie inside it
  // The name is set only after the value assign returns, so a raise there leaves the old name.
  FValue.Assign(&source->FValue);
  FName = std::move(name);
}

}  // namespace bramble

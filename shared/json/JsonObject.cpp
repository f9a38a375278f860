/*
 * Keeps an ordered, owning list of name/value pairs, filled by parsing, by deep copies from
 * another object, or one pair at a time through Add, Insert and Put. Parsing splits the text
 * between the braces into top-level pieces and lets a fresh pair parse each, passing one
 * TParseContext down so nested containers share the index of the whole text. Copies create new
 * pairs owned by this object, and node arguments go through CheckNotSelfOrOwner before anything is
 * appended or cleared. Name lookups scan from the front and stop at the first match.
 */
#include "shared/json/JsonObject.h"

#include "platform/core/AsciiCase.h"
#include "shared/json/JsonArray.h"
#include "shared/json/JsonScan.h"
#include "shared/json/JsonTextOps.h"

namespace bramble {

using json_detail::TParseContext;

TJsonObject::TJsonObject(TJsonBase* AOwner) : TJsonBase(AOwner, TNodeKind::Object) {}

TJsonObject::~TJsonObject() {
  Clear();
}

void TJsonObject::Clear() {
  FList.clear();
}

void TJsonObject::Parse(std::string_view JsonString) {
  TParseContext context(JsonString);
  ParseText(JsonString, &context, 1);
}

void TJsonObject::ParseText(std::string_view JsonString, TParseContext* Context, int Depth) {
  // Cleared first, so a text that fails the brace check leaves the object empty, while a failure
  // inside a piece leaves the pairs appended before it, the failing one included.
  Clear();
  const std::string_view t = json_detail::TrimView(JsonString);
  // After trimming, " { } " passes this check; "{" and "[1]" do not.
  if (t.size() < 2 || t.front() != '{' || t.back() != '}') RaiseParseError(t);
  const std::string_view inner = json_detail::TrimView(t.substr(1, t.size() - 2));
  json_detail::TPieces pieces;
  if (!json_detail::CollectItems(inner, *Context, pieces)) RaiseValueLimitError();
  FList.reserve(pieces.Count());
  // Each pair starts with an empty name; its own ParseText decodes the name from the piece. Depth
  // is passed on unchanged.
  for (std::size_t i = 0; i < pieces.Count(); ++i) Add({})->ParseText(pieces[i], Context, Depth);
}

void TJsonObject::StringifyTo(std::string& Out) const {
  Out += '{';
  bool first = true;
  for (const auto& pair : FList) {
    // The comma goes before every pair but the first, so two pairs give {"a":1,"b":2} and no pairs
    // give {}.
    if (!first) Out += ',';
    first = false;
    pair->StringifyTo(Out);
  }
  Out += '}';
}

std::string TJsonObject::Stringify() const {
  std::string out;
  StringifyTo(out);
  return out;
}

void TJsonObject::CopyPairsFrom(const TJsonObject& Source) {
  if (FList.empty()) FList.reserve(Source.FList.size());
  for (const auto& pair : Source.FList) {
    auto copy = std::make_unique<TJsonPair>(this);
    copy->CopyFrom(*pair);
    FList.push_back(std::move(copy));
  }
}

void TJsonObject::CheckNotSelfOrOwner(const TJsonBase* Node) const {
  if (Node != nullptr && IsSelfOrOwner(Node)) RaiseAssignError(Node);
}

void TJsonObject::Assign(const TJsonBase* Source) {
  CheckNotSelfOrOwner(Source);
  if (Source == nullptr || KindOf(Source) != TNodeKind::Object) {
    Clear();
    RaiseAssignError(Source);
  }
  // Copied before clearing: Source may be one of this object's descendants.
  std::vector<std::unique_ptr<TJsonPair>> pairs;
  pairs.reserve(static_cast<const TJsonObject*>(Source)->FList.size());
  for (const auto& pair : static_cast<const TJsonObject*>(Source)->FList) {
    auto copy = std::make_unique<TJsonPair>(this);
    copy->CopyFrom(*pair);
    pairs.push_back(std::move(copy));
  }
  // The old list is dropped only after every copy exists; the moved vector keeps the copies, whose
  // owner is already this object.
  Clear();
  FList = std::move(pairs);
}

void TJsonObject::Merge(const TJsonObject* Addition) {
  CheckNotSelfOrOwner(Addition);
  // Null is rejected here, since CheckNotSelfOrOwner lets it through.
  if (Addition == nullptr) RaiseAssignError(Addition);
  CopyPairsFrom(*Addition);
}

TJsonPair* TJsonObject::Add(std::string_view Name) {
  FList.push_back(std::make_unique<TJsonPair>(this, Name));
  return FList.back().get();
}

TJsonPair* TJsonObject::Insert(int Index, std::string_view Name) {
  // Index equal to Count is allowed and appends; with 3 pairs, 0 to 3 are valid.
  if (Index < 0 || Index > Count()) RaiseJsonListIndexError(Index);
  return FList.insert(FList.begin() + Index, std::make_unique<TJsonPair>(this, Name))->get();
}

TJsonValue* TJsonObject::Put(std::string_view Name, TJsonEmpty) {
  return Add(Name)->Value();
}

TJsonValue* TJsonObject::Put(std::string_view Name, TJsonNull) {
  TJsonValue* v = Add(Name)->Value();
  v->IsNull(true);
  return v;
}

TJsonValue* TJsonObject::PutBoolean(std::string_view Name, bool Value) {
  TJsonValue* v = Add(Name)->Value();
  v->AsBoolean(Value);
  return v;
}

TJsonValue* TJsonObject::Put(std::string_view Name, std::int64_t Value) {
  TJsonValue* v = Add(Name)->Value();
  v->AsInteger(Value);
  return v;
}

TJsonValue* TJsonObject::Put(std::string_view Name, double Value) {
  TJsonValue* v = Add(Name)->Value();
  v->AsNumber(Value);
  return v;
}

TJsonValue* TJsonObject::Put(std::string_view Name, std::string_view Value) {
  TJsonValue* v = Add(Name)->Value();
  v->AsString(Value);
  return v;
}

TJsonValue* TJsonObject::Put(std::string_view Name, const TJsonArray* Value) {
  // The check comes before Add, so a rejected argument leaves no new pair behind.
  CheckNotSelfOrOwner(Value);
  TJsonValue* v = Add(Name)->Value();
  v->Assign(Value);
  return v;
}

TJsonValue* TJsonObject::Put(std::string_view Name, const TJsonObject* Value) {
  CheckNotSelfOrOwner(Value);
  TJsonValue* v = Add(Name)->Value();
  v->Assign(Value);
  return v;
}

TJsonValue* TJsonObject::Put(std::string_view Name, const TJsonValue* Value) {
  CheckNotSelfOrOwner(Value);
  TJsonValue* v = Add(Name)->Value();
  v->Assign(Value);
  return v;
}

TJsonValue* TJsonObject::Put(const TJsonPair* Value) {
  CheckNotSelfOrOwner(Value);
  TJsonPair* pair = Add({});
  // Assign copies the name too, overwriting the empty name given to Add.
  pair->Assign(Value);
  return pair->Value();
}

int TJsonObject::Find(std::string_view Name) const {
  for (std::size_t i = 0; i < FList.size(); ++i) {
    // Linear and first match: with pairs "Key" then "key", Find("KEY") returns 0.
    if (EqualsIgnoringCase(FList[i]->Name(), Name)) return static_cast<int>(i);
  }
  return -1;
}

void TJsonObject::Delete(int Index) {
  if (Index < 0 || Index >= Count()) RaiseJsonListIndexError(Index);
  FList.erase(FList.begin() + Index);
}

void TJsonObject::Delete(std::string_view Name) {
  const int i = Find(Name);
  if (i < 0) RaiseError("\"" + std::string(Name) + "\" not found");
  Delete(i);
}

TJsonPair* TJsonObject::GetItems(int Index) const {
  if (Index < 0 || Index >= Count()) RaiseJsonListIndexError(Index);
  return FList[static_cast<std::size_t>(Index)].get();
}

TJsonValue* TJsonObject::GetValues(std::string_view Name) {
  const int i = Find(Name);
  if (i >= 0) return FList[static_cast<std::size_t>(i)]->Value();
  // FAutoAdd is true by default, so a lookup of a missing name grows the object unless
  // AutoAdd(false) was called.
  if (!FAutoAdd) RaiseError(std::string(Name) + " not found");
  return Add(Name)->Value();
}

}  // namespace bramble

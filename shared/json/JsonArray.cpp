/*
 * Holds JSON array items as TJsonValue nodes that the array owns through unique_ptr, each created
 * with the array as owner. Parse and ParseText trim the text, check the brackets, split the inner
 * text into pieces with CollectItems and parse each piece into a freshly added value. Stringify
 * writes the items separated by commas, without blanks. Assign, Merge and the node-taking Put
 * methods deep-copy through CopyFrom or Assign. The Put overloads refuse a source that is this
 * array or one of its owners. Every index-taking method raises RaiseJsonListIndexError outside its
 * range.
 */
#include "shared/json/JsonArray.h"

#include "shared/json/JsonObject.h"
#include "shared/json/JsonScan.h"
#include "shared/json/JsonValue.h"

namespace bramble {

using json_detail::TParseContext;

TJsonArray::TJsonArray(TJsonBase* AOwner) : TJsonBase(AOwner, TNodeKind::Array) {}

TJsonArray::~TJsonArray() {
  Clear();
}

void TJsonArray::Clear() {
  FList.clear();
}

void TJsonArray::Parse(std::string_view JsonString) {
  TParseContext context(JsonString);
  // Each Parse call starts a new context and depth 1; nested items share that context.
  ParseText(JsonString, &context, 1);
}

void TJsonArray::ParseText(std::string_view JsonString, TParseContext* Context, int Depth) {
  Clear();
  const std::string_view t = json_detail::TrimView(JsonString);
  // "[1]" passes; "[", "{}" and "1]" raise.
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') RaiseParseError(t);
  const std::string_view inner = json_detail::TrimView(t.substr(1, t.size() - 2));
  json_detail::TPieces pieces;
  // Clear has already run, so a failure here leaves the array empty.
  if (!json_detail::CollectItems(inner, *Context, pieces)) RaiseValueLimitError();
  FList.reserve(pieces.Count());
  for (std::size_t i = 0; i < pieces.Count(); ++i) Add()->ParseText(pieces[i], Context, Depth);
}

void TJsonArray::StringifyTo(std::string& Out) const {
  Out += '[';
  bool first = true;
  for (const auto& item : FList) {
    if (!first) Out += ',';
    first = false;
    item->StringifyTo(Out);
  }
  Out += ']';
}

std::string TJsonArray::Stringify() const {
  std::string out;
  StringifyTo(out);
  return out;
}

void TJsonArray::CopyItemsFrom(const TJsonArray& Source) {
  // Only an empty list is reserved; merging into a non-empty list grows it normally.
  if (FList.empty()) FList.reserve(Source.FList.size());
  for (const auto& item : Source.FList) {
    auto copy = std::make_unique<TJsonValue>(this);
    copy->CopyFrom(*item);
    FList.push_back(std::move(copy));
  }
}

void TJsonArray::CheckNotSelfOrOwner(const TJsonBase* Node) const {
  // Putting an array into itself or into one of its owners would make a cycle. A null Node passes
  // this check.
  if (Node != nullptr && IsSelfOrOwner(Node)) RaiseAssignError(Node);
}

void TJsonArray::Assign(const TJsonBase* Source) {
  CheckNotSelfOrOwner(Source);
  // The array is cleared before the error, so a failed Assign leaves it empty rather than
  // unchanged.
  if (Source == nullptr || KindOf(Source) != TNodeKind::Array) {
    Clear();
    RaiseAssignError(Source);
  }
  // Copied before clearing: Source may be one of this array's descendants.
  std::vector<std::unique_ptr<TJsonValue>> items;
  items.reserve(static_cast<const TJsonArray*>(Source)->FList.size());
  for (const auto& item : static_cast<const TJsonArray*>(Source)->FList) {
    auto value = std::make_unique<TJsonValue>(this);
    value->CopyFrom(*item);
    items.push_back(std::move(value));
  }
  Clear();
  FList = std::move(items);
}

void TJsonArray::Merge(const TJsonArray* Addition) {
  CheckNotSelfOrOwner(Addition);
  // Null has to be rejected here, because CheckNotSelfOrOwner lets null through.
  if (Addition == nullptr) RaiseAssignError(Addition);
  CopyItemsFrom(*Addition);
}

TJsonValue* TJsonArray::Add() {
  FList.push_back(std::make_unique<TJsonValue>(this));
  return FList.back().get();
}

TJsonValue* TJsonArray::Insert(int Index) {
  if (Index < 0 || Index > Count()) RaiseJsonListIndexError(Index);
  // Index may equal Count and then appends: with 3 items, Insert(3) adds at the end.
  return FList.insert(FList.begin() + Index, std::make_unique<TJsonValue>(this))->get();
}

TJsonValue* TJsonArray::Put(TJsonEmpty) {
  return Add();
}

TJsonValue* TJsonArray::Put(TJsonNull) {
  TJsonValue* v = Add();
  v->IsNull(true);
  return v;
}

TJsonValue* TJsonArray::PutBoolean(bool Value) {
  TJsonValue* v = Add();
  v->AsBoolean(Value);
  return v;
}

TJsonValue* TJsonArray::Put(std::int64_t Value) {
  TJsonValue* v = Add();
  v->AsInteger(Value);
  return v;
}

TJsonValue* TJsonArray::Put(double Value) {
  TJsonValue* v = Add();
  v->AsNumber(Value);
  return v;
}

TJsonValue* TJsonArray::Put(std::string_view Value) {
  TJsonValue* v = Add();
  v->AsString(Value);
  return v;
}

TJsonValue* TJsonArray::Put(const TJsonArray* Value) {
  // Checking before Add means a refused source adds no item.
  CheckNotSelfOrOwner(Value);
  TJsonValue* v = Add();
  v->Assign(Value);
  return v;
}

TJsonValue* TJsonArray::Put(const TJsonObject* Value) {
  CheckNotSelfOrOwner(Value);
  TJsonValue* v = Add();
  v->Assign(Value);
  return v;
}

TJsonValue* TJsonArray::Put(const TJsonValue* Value) {
  CheckNotSelfOrOwner(Value);
  TJsonValue* v = Add();
  v->Assign(Value);
  return v;
}

void TJsonArray::Delete(int Index) {
  if (Index < 0 || Index >= Count()) RaiseJsonListIndexError(Index);
  // Erasing destroys the owned value, so pointers to it from Add or GetItems dangle afterwards.
  FList.erase(FList.begin() + Index);
}

TJsonValue* TJsonArray::GetItems(int Index) const {
  if (Index < 0 || Index >= Count()) RaiseJsonListIndexError(Index);
  // The returned pointer does not own the item; the array keeps it.
  return FList[static_cast<std::size_t>(Index)].get();
}

}  // namespace bramble

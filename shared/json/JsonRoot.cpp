/*
 * Holds at most one top-level container, chosen lazily: FStructType starts as jsNone, the first
 * JsonArray or JsonObject call creates that container and fixes the type, and asking for the other
 * kind raises until Clear. Unnamed Puts go through JsonArray and named Puts and Get by name
 * through JsonObject, so mixing both on one root raises. Assign and the TJson-taking Puts copy
 * another node's container.
 */
#include "shared/json/JsonRoot.h"

#include "shared/json/JsonScan.h"

namespace bramble {

using json_detail::TParseContext;

TJson::TJson() : TJsonBase(nullptr, TNodeKind::Root) {}

TJson::~TJson() {
  Clear();
}

void TJson::Clear() {
  FJsonArray.reset();
  FJsonObject.reset();
  FStructType = jsNone;
}

TJsonArray* TJson::JsonArray() {
  if (FStructType == jsNone) {
    // A fresh root given an unnamed Put becomes an array; a later named Put then raises "json
    // struct type is not jsObject".
    FJsonArray = std::make_unique<TJsonArray>(this);
    FStructType = jsArray;
  }
  if (FStructType != jsArray) RaiseError("json struct type is not jsArray");
  return FJsonArray.get();
}

TJsonObject* TJson::JsonObject() {
  if (FStructType == jsNone) {
    FJsonObject = std::make_unique<TJsonObject>(this);
    FStructType = jsObject;
  }
  if (FStructType != jsObject) RaiseError("json struct type is not jsObject");
  return FJsonObject.get();
}

int TJson::Count() const {
  switch (FStructType) {
    case jsArray:
      return FJsonArray->Count();
    case jsObject:
      return FJsonObject->Count();
    default:
      return 0;
  }
}

void TJson::Parse(std::string_view JsonString) {
  // Cleared first, so a text that is neither array nor object leaves the root empty.
  Clear();
  const std::string_view t = json_detail::TrimView(JsonString);
  // The context and ParseText get the same trimmed view, so offsets in the context's index line up
  // with pointers into the text.
  TParseContext context(t);
  if (IsJsonArray(t)) {
    JsonArray()->ParseText(t, &context, 1);
  } else if (IsJsonObject(t)) {
    JsonObject()->ParseText(t, &context, 1);
  } else {
    RaiseParseError(t);
  }
}

void TJson::StringifyTo(std::string& Out) const {
  if (FStructType == jsArray) {
    FJsonArray->StringifyTo(Out);
  } else if (FStructType == jsObject) {
    FJsonObject->StringifyTo(Out);
  }
}

std::string TJson::Stringify() const {
  std::string out;
  StringifyTo(out);
  return out;
}

void TJson::Assign(const TJsonBase* Source) {
  // Only the root itself is rejected here; any other node, including one inside this root, is
  // accepted.
  if (Source == this) RaiseAssignError(Source);
  // Find what to copy before clearing: Source may lie inside this root.
  const TJsonArray* array = nullptr;
  const TJsonObject* object = nullptr;
  // Null is mapped to the Pair kind so it reaches the default case, which clears and raises.
  switch (Source == nullptr ? TNodeKind::Pair : KindOf(Source)) {
    case TNodeKind::Root: {
      const auto* root = static_cast<const TJson*>(Source);
      array = root->FJsonArray.get();
      object = root->FJsonObject.get();
      break;
    }
    case TNodeKind::Array:
      array = static_cast<const TJsonArray*>(Source);
      break;
    case TNodeKind::Object:
      object = static_cast<const TJsonObject*>(Source);
      break;
    // A value source counts only when it holds an array or an object; a value holding neither
    // clears the root and raises.
    case TNodeKind::Value: {
      const auto* value = static_cast<const TJsonValue*>(Source);
      array = value->FArrayValue.get();
      object = value->FObjectValue.get();
      if (array == nullptr && object == nullptr) {
        Clear();
        RaiseAssignError(Source);
      }
      break;
    }
    default:
      Clear();
      RaiseAssignError(Source);
  }
  if (array != nullptr) {
    auto copy = std::make_unique<TJsonArray>(this);
    copy->CopyItemsFrom(*array);
    // Clear runs after the copy is built, since the source may be this root's own container or lie
    // inside it, and Clear destroys both.
    Clear();
    FJsonArray = std::move(copy);
    FStructType = jsArray;
  } else if (object != nullptr) {
    auto copy = std::make_unique<TJsonObject>(this);
    copy->CopyPairsFrom(*object);
    Clear();
    FJsonObject = std::move(copy);
    FStructType = jsObject;
  } else {
    // Reached for a root source holding nothing, which leaves this root empty as well.
    Clear();  // a TJson that holds nothing
  }
}

void TJson::Delete(int Index) {
  switch (FStructType) {
    case jsArray:
      FJsonArray->Delete(Index);
      break;
    case jsObject:
      FJsonObject->Delete(Index);
      break;
    default:
      RaiseError("json struct type is jsNone");
  }
}

void TJson::Delete(std::string_view Name) {
  if (FStructType != jsObject) RaiseError("json struct type is not jsObject");
  FJsonObject->Delete(Name);
}

TJsonValue* TJson::Get(int Index) {
  switch (FStructType) {
    case jsArray:
      return FJsonArray->GetItems(Index);
    case jsObject:
      // For an object the index selects a pair and its value is returned, not the pair.
      return FJsonObject->GetItems(Index)->Value();
    default:
      RaiseError("json struct type is jsNone");
  }
}

TJsonValue* TJson::Get(std::string_view Name) {
  // Makes an empty root an object; with the object's AutoAdd on, a missing name appends a pair.
  return JsonObject()->GetValues(Name);
}

// Each unnamed Put goes through JsonArray, so it turns an empty root into an array and raises on
// an object root.
TJsonValue* TJson::Put(TJsonEmpty Value) {
  return JsonArray()->Put(Value);
}
TJsonValue* TJson::Put(TJsonNull Value) {
  return JsonArray()->Put(Value);
}
TJsonValue* TJson::Put(std::int64_t Value) {
  return JsonArray()->Put(Value);
}
TJsonValue* TJson::Put(double Value) {
  return JsonArray()->Put(Value);
}
TJsonValue* TJson::Put(std::string_view Value) {
  return JsonArray()->Put(Value);
}
TJsonValue* TJson::Put(const TJsonArray* Value) {
  return JsonArray()->Put(Value);
}
TJsonValue* TJson::Put(const TJsonObject* Value) {
  return JsonArray()->Put(Value);
}
TJsonValue* TJson::Put(const TJsonValue* Value) {
  return JsonArray()->Put(Value);
}

TJsonValue* TJson::Put(const TJson* Value) {
  // The self check precedes JsonArray while the null check follows it, so a null Value still turns
  // an empty root into an array before raising.
  if (Value == this) RaiseAssignError(Value);
  TJsonArray* array = JsonArray();
  if (Value == nullptr) RaiseAssignError(Value);
  switch (Value->FStructType) {
    case jsArray:
      return array->Put(Value->FJsonArray.get());
    case jsObject:
      return array->Put(Value->FJsonObject.get());
    // A source root holding nothing adds no element and returns nullptr.
    default:
      return nullptr;
  }
}

TJsonValue* TJson::Put(std::string_view Name, TJsonEmpty Value) {
  return JsonObject()->Put(Name, Value);
}
TJsonValue* TJson::Put(std::string_view Name, TJsonNull Value) {
  return JsonObject()->Put(Name, Value);
}
TJsonValue* TJson::Put(std::string_view Name, std::int64_t Value) {
  return JsonObject()->Put(Name, Value);
}
TJsonValue* TJson::Put(std::string_view Name, double Value) {
  return JsonObject()->Put(Name, Value);
}
TJsonValue* TJson::Put(std::string_view Name, std::string_view Value) {
  return JsonObject()->Put(Name, Value);
}
TJsonValue* TJson::Put(std::string_view Name, const TJsonArray* Value) {
  return JsonObject()->Put(Name, Value);
}
TJsonValue* TJson::Put(std::string_view Name, const TJsonObject* Value) {
  return JsonObject()->Put(Name, Value);
}
TJsonValue* TJson::Put(std::string_view Name, const TJsonValue* Value) {
  return JsonObject()->Put(Name, Value);
}

TJsonValue* TJson::Put(std::string_view Name, const TJson* Value) {
  if (Value == this) RaiseAssignError(Value);
  TJsonObject* object = JsonObject();
  if (Value == nullptr) RaiseAssignError(Value);
  switch (Value->FStructType) {
    case jsArray:
      return object->Put(Name, Value->FJsonArray.get());
    case jsObject:
      return object->Put(Name, Value->FJsonObject.get());
    default:
      return nullptr;
  }
}

TJsonValue* TJson::Put(const TJsonPair* Value) {
  return JsonObject()->Put(Value);
}

}  // namespace bramble

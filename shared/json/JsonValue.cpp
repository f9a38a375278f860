/*
 * Parses, prints and copies one TJsonValue. Parse trims the text once and builds a single
 * TParseContext for the whole text. ParseText then classifies the trimmed text: a scalar is stored
 * in its field, while an object or array is created as a child owned by this value and parsed with
 * the same context at one more depth. Nested containers therefore share one table of skip ends and
 * one value budget. StringifyTo appends to one output string and recurses into held containers.
 * Assign builds the full result in a temporary value and only then moves it in.
 */
#include "shared/json/JsonValue.h"

#include <cmath>

#include "platform/core/Exception.h"
#include "shared/json/JsonArray.h"
#include "shared/json/JsonObject.h"
#include "shared/json/JsonScan.h"
#include "shared/json/JsonTextOps.h"

namespace bramble {

using json_detail::TParseContext;

TJsonValue::TJsonValue(TJsonBase* AOwner) : TJsonBase(AOwner, TNodeKind::Value) {}

TJsonValue::~TJsonValue() {
  Clear();
}

// Resets every payload field, not only the one of the current kind. Swapping with a fresh string
// frees the buffer, which clear() would keep. Resetting a container pointer destroys its whole
// subtree.
void TJsonValue::Clear() {
  FObjectValue.reset();
  FArrayValue.reset();
  if (!FStringValue.empty()) std::string().swap(FStringValue);
  FIntegerValue = 0;
  FNumberValue = 0.0;
  FBooleanValue = false;
  FValueType = jvNone;
}

// When the kind already matches, the payload is kept, so writing over a value of the same kind
// does not pass through jvNone.
void TJsonValue::Retype(TJsonValueType aType) {
  if (FValueType != aType) {
    Clear();
    FValueType = aType;
  }
}

void TJsonValue::Parse(std::string_view JsonString) {
  const std::string_view t = json_detail::TrimView(JsonString);
  TParseContext context(t);
  ParseText(t, &context, 0);
}

void TJsonValue::ParseText(std::string_view T, TParseContext* Context, int Depth) {
  // Clearing first means no payload of an earlier kind survives into the new one.
  Clear();
  std::int64_t integer = 0;
  double number = 0.0;
  const TJsonValueType kind = json_detail::ClassifyTrimmed(T, integer, number);
  switch (kind) {
    case jvNone:
      RaiseParseError(T);
    // The null, integer, number and boolean cases break out of the switch and set the kind at the
    // end; the string and container cases set it themselves and return.
    case jvNull:
      break;
    case jvString:
      FValueType = jvString;
      try {
        // The classifier has accepted T as a string, so its first and last characters are the
        // quotes, and only the text between them is decoded.
        json_detail::DecodeTo(T.substr(1, T.size() - 2), FStringValue);
      } catch (...) {
        FStringValue.clear();  // a failed escape leaves the string empty
        throw;
      }
      return;
    case jvInteger:
      FIntegerValue = integer;
      break;
    case jvNumber:
      FNumberValue = number;
      break;
    case jvBoolean:
      // Words are classified without regard to letter case, so "TRUE" and "True" both start with t
      // or T; any other boolean text is false.
      FBooleanValue = T[0] == 't' || T[0] == 'T';
      break;
    case jvObject:
      // The depth is checked before the child container is made, so a text nested deeper than
      // kMaxJsonDepth fails here instead of recursing further.
      if (Depth >= kMaxJsonDepth) RaiseParseError(T);
      FValueType = jvObject;
      FObjectValue = std::make_unique<TJsonObject>(this);
      FObjectValue->ParseText(T, Context, Depth + 1);
      return;
    case jvArray:
      if (Depth >= kMaxJsonDepth) RaiseParseError(T);
      FValueType = jvArray;
      FArrayValue = std::make_unique<TJsonArray>(this);
      FArrayValue->ParseText(T, Context, Depth + 1);
      return;
  }
  FValueType = kind;
}

void TJsonValue::StringifyTo(std::string& Out) const {
  switch (FValueType) {
    // An empty value prints the same text as null, so a new value stringifies to "null".
    case jvNone:
    case jvNull:
      Out += "null";
      break;
    case jvString:
      Out += '"';
      EncodeTo(FStringValue, Out);
      Out += '"';
      break;
    case jvInteger:
      IntegerToText(FIntegerValue, Out);
      break;
    case jvNumber:
      NumberToText(FNumberValue, Out);
      break;
    case jvBoolean:
      Out += FBooleanValue ? "true" : "false";
      break;
    case jvObject:
      FObjectValue->StringifyTo(Out);
      break;
    case jvArray:
      FArrayValue->StringifyTo(Out);
      break;
  }
}

std::string TJsonValue::Stringify() const {
  std::string out;
  StringifyTo(out);
  return out;
}

// Any container copied from Source is owned by this value.
void TJsonValue::CopyFrom(const TJsonValue& Source) {
  CopyPayload(Source, this);
}

// Does not clear first: the target must already be empty. jvNone and jvNull reach the default case
// and copy only their kind.
void TJsonValue::CopyPayload(const TJsonValue& Source, TJsonBase* ContainerOwner) {
  FValueType = Source.FValueType;
  switch (Source.FValueType) {
    case jvString:
      FStringValue = Source.FStringValue;
      break;
    case jvInteger:
      FIntegerValue = Source.FIntegerValue;
      break;
    case jvNumber:
      FNumberValue = Source.FNumberValue;
      break;
    case jvBoolean:
      FBooleanValue = Source.FBooleanValue;
      break;
    case jvObject:
      FObjectValue = std::make_unique<TJsonObject>(ContainerOwner);
      FObjectValue->CopyPairsFrom(*Source.FObjectValue);
      break;
    case jvArray:
      FArrayValue = std::make_unique<TJsonArray>(ContainerOwner);
      FArrayValue->CopyItemsFrom(*Source.FArrayValue);
      break;
    default:
      break;
  }
}

void TJsonValue::Assign(const TJsonBase* Source) {
  if (Source != nullptr && IsSelfOrOwner(Source)) RaiseAssignError(Source);
  // The copy is made before this value is cleared: Source may lie inside what it holds.
  TJsonValue copy(this);
  // A null Source is routed to the Pair case, so null, pairs and any other node kind all reach the
  // default branch.
  switch (Source == nullptr ? TNodeKind::Pair : KindOf(Source)) {
    case TNodeKind::Object:
      copy.FValueType = jvObject;
      // The new containers are owned by this value, not by copy, because they are moved into this
      // value below.
      copy.FObjectValue = std::make_unique<TJsonObject>(this);
      copy.FObjectValue->CopyPairsFrom(*static_cast<const TJsonObject*>(Source));
      break;
    case TNodeKind::Array:
      copy.FValueType = jvArray;
      copy.FArrayValue = std::make_unique<TJsonArray>(this);
      copy.FArrayValue->CopyItemsFrom(*static_cast<const TJsonArray*>(Source));
      break;
    case TNodeKind::Value:
      copy.CopyPayload(*static_cast<const TJsonValue*>(Source), this);
      break;
    default:
      Clear();
      RaiseAssignError(Source);
  }
  // Clearing only after the copy is complete means that a copy that throws leaves this value
  // unchanged.
  Clear();
  FValueType = copy.FValueType;
  FStringValue.swap(copy.FStringValue);
  FIntegerValue = copy.FIntegerValue;
  FNumberValue = copy.FNumberValue;
  FBooleanValue = copy.FBooleanValue;
  FObjectValue = std::move(copy.FObjectValue);
  FArrayValue = std::move(copy.FArrayValue);
  copy.FValueType = jvNone;
}

}  // namespace bramble

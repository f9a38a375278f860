#include "server/QueryRequest.h"

#include <cstdint>
#include <optional>

#include "platform/core/Exception.h"
#include "shared/json/JsonObject.h"
#include "shared/json/JsonValue.h"

namespace bramble {

namespace {

// Longest value text a message quotes; what a client sent may be of any length.
constexpr std::size_t kQuotedValueLength = 64;

bool IsBlankText(std::string_view aText) { return TJsonBase::Trim(aText).empty(); }

std::string Named(std::string_view aName) { return "\"" + std::string(aName) + "\""; }

// The value as JSON text (pure ASCII), cut to a length that a status message can carry.
std::string Quoted(const TJsonValue& aValue) {
  std::string text = aValue.Stringify();
  if (text.size() > kQuotedValueLength) {
    text.resize(kQuotedValueLength);
    text += "...";
  }
  return text;
}

// The whole number the value holds: an integer, a number without a fraction, or a text that
// holds an integer. Null and booleans hold none, though the JSON model reads them as 0 and 1.
std::optional<std::int64_t> WholeNumber(const TJsonValue& aValue) {
  switch (aValue.ValueType()) {
    case jvNone:
      return 0;
    case jvInteger:
    case jvNumber:
    case jvString:
      try {
        return aValue.AsInteger();
      } catch (const std::exception&) {
        return std::nullopt;
      }
    default:
      return std::nullopt;
  }
}

// An absent member is 0, as the parameters have always read it.
void CheckWholeNumber(const TJsonObject& aObject, std::string_view aName, std::int64_t aMax,
                      const char* aMeaning) {
  const int index = aObject.Find(aName);
  if (index < 0) return;
  const TJsonValue& value = *aObject.Items(index)->Value();
  const std::optional<std::int64_t> number = WholeNumber(value);
  if (!number || *number < 0 || *number > aMax)
    throw Exception(Named(aName) + " must be " + aMeaning + ", not " + Quoted(value));
}

// The member's text as the JSON model reads it (its conversion message for an object or
// array); empty when absent.
std::string CheckedText(const TJsonObject& aObject, std::string_view aName) {
  const int index = aObject.Find(aName);
  if (index < 0) return {};
  std::string text = aObject.Items(index)->Value()->AsString();
  if (text.find('\0') != std::string::npos) throw Exception(Named(aName) + " must not contain a NUL character");
  return text;
}

TQueryRequest Refused(TQueryRequest::TState aState, std::string aMessage) {
  TQueryRequest request;
  request.State = aState;
  request.Refusal = std::move(aMessage);
  return request;
}

}  // namespace

iParamsDB::Ptr ReadParamsObject(TJsonObject& aParams) {
  // In the order the parameters load their fields, so the first fault found is the one a
  // plain load would have met first.
  CheckWholeNumber(aParams, "tipo_sgdb", tpSQLite, "a database kind from 0 to 5");
  CheckedText(aParams, "host");
  CheckWholeNumber(aParams, "port", 65535, "a whole number from 0 to 65535");
  for (const char* name : {"catalog", "charset", "database", "user", "password", "lib"}) CheckedText(aParams, name);
  return TParamsDB::New("db")->fromJson(&aParams);
}

iParamsDB::Ptr ReadConnectionParams(std::string_view aBody) {
  if (IsBlankText(aBody)) throw Exception("Params not found!");
  TJsonObject params;
  params.Parse(aBody);
  return ReadParamsObject(params);
}

TQueryRequest ReadQueryRequest(std::string_view aBody, TRequestRoute aRoute) {
  using TState = TQueryRequest::TState;
  TJsonObject body;
  try {
    if (IsBlankText(aBody)) throw Exception("Request Invalid!");
    if (!TJsonBase::IsJsonObject(aBody)) throw Exception("JSON Invalid!");
    body.Parse(aBody);
    if (body.Find("params") < 0) throw Exception("Params invalid!");
    if (body.Find("sql") < 0) throw Exception("SQL invalid!");
  } catch (const std::exception& e) {
    return Refused(TState::BodyInvalid, e.what());
  }
  try {
    const bool select = aRoute == TRequestRoute::Select;
    if (select && body.Find("binario") < 0) throw Exception("Tipo invalid!");
    TQueryRequest request;
    request.Params = ReadParamsObject(*body.Values("params")->AsObject());
    request.Sql = CheckedText(body, "sql");
    // "/exec" ignores "binario" whatever it holds.
    if (select) request.Binario = body.Values("binario")->AsBoolean();
    return request;
  } catch (const std::exception& e) {
    return Refused(TState::MemberInvalid, e.what());
  }
}

}  // namespace bramble

/*
 * Converts the data layer's date-time values to and from ISO 8601 text, builds dataset fields, and
 * reads a field's origin as a nested-dataset kind. Writing splits a value into parts with ToParts
 * and hands them to the iso appenders. Reading takes parts from the iso readers and encodes them
 * again; a timestamp's zone offset is applied in milliseconds and the result is range-checked.
 */
#include "shared/convert/ConverterUtil.h"

#include "platform/core/AsciiCase.h"
#include "shared/convert/DataSetConverterException.h"
#include "shared/convert/IsoText.h"
#include "shared/convert/LowerCase.h"
#include "shared/json/JsonBase.h"

namespace bramble {
namespace {

iso::DateTimeParts ToParts(TDateTime aValue) {
  iso::DateTimeParts parts;
  DecodeDateTime(aValue, parts.Year, parts.Month, parts.Day, parts.Hour, parts.Minute, parts.Second,
                 parts.MilliSecond);
  return parts;
}

// The data layer's encoding checks the parts and raises its date- and time-encoding errors.
TDateTime EncodeParts(const iso::DateTimeParts& aParts) {
  const TDateTime date = EncodeDate(aParts.Year, aParts.Month, aParts.Day);
  const TDateTime time = EncodeTime(aParts.Hour, aParts.Minute, aParts.Second, aParts.MilliSecond);
  // The date and the time are encoded apart and added in milliseconds; a time of 01:00:00.000 adds
  // 3600000 to the date's value.
  return TDateTime::FromMilliseconds(date.Milliseconds + time.Milliseconds);
}

}  // namespace

std::string TConverterUtil::ToLowerCamelCase(std::string_view aValue) {
  // Returns exactly what LinguisticLowerCase gives; no word-splitting step happens here.
  return LinguisticLowerCase(aValue);
}

std::string TConverterUtil::DateTimeToISOTimeStamp(TDateTime aDateTime) {
  std::string text;
  iso::AppendTimeStamp(ToParts(aDateTime), text);
  return text;
}

std::string TConverterUtil::DateToISODate(TDateTime aDate) {
  std::string text;
  iso::AppendDate(ToParts(aDate), text);
  return text;
}

// Only hours, minutes and seconds are written, so the value's milliseconds are lost.
std::string TConverterUtil::TimeToISOTime(TDateTime aTime) {
  std::string text;
  iso::AppendTime(ToParts(aTime), text);
  return text;
}

TDateTime TConverterUtil::ISOTimeStampToDateTime(std::string_view aDateTime) {
  int offsetMinutes = 0;
  // ReadTimeStamp leaves 0 here when the text has no offset or ends in Z. For "...T10:00+02:00" it
  // gives 120, so 7200000 ms are taken off and 08:00 results; 01:00 with the same offset lands on
  // 23:00 of the day before.
  const iso::DateTimeParts parts = iso::ReadTimeStamp(aDateTime, offsetMinutes);
  // A numeric offset is subtracted in whole milliseconds, so the date moves with the time.
  const TDateTime value = TDateTime::FromMilliseconds(EncodeParts(parts).Milliseconds -
                                                      std::int64_t{offsetMinutes} * 60000);
  // The shift can produce a value that IsValidDateTime refuses, so the check comes after it; the
  // error quotes the original text.
  if (!IsValidDateTime(value)) iso::InvalidTimeStamp(aDateTime);
  return value;
}

TDateTime TConverterUtil::ISODateToDate(std::string_view aDate) {
  const iso::DateTimeParts parts = iso::ReadDate(aDate);
  return EncodeDate(parts.Year, parts.Month, parts.Day);
}

TDateTime TConverterUtil::ISOTimeToTime(std::string_view aTime) {
  const iso::DateTimeParts parts = iso::ReadTime(aTime);
  // ReadTime yields only hours, minutes and seconds, so the milliseconds are always 0.
  return EncodeTime(parts.Hour, parts.Minute, parts.Second, 0);
}

TField* TConverterUtil::NewDataSetField(TDataSet* aDataSet, TFieldType aFieldType,
                                        const std::string& aFieldName, std::int32_t aSize,
                                        const std::string& aOrigin,
                                        const std::string& aDisplaylabel) {
  if (aDataSet == nullptr) throw EDataSetConverterException("DataSet Uninformed.");
  std::unique_ptr<TField> owned = CreateField(aFieldType);
  TField* field = owned.get();
  // An empty name becomes "Field" plus the position the field will take: with 2 fields present it
  // is Field3.
  field->SetFieldName(aFieldName.empty() ? "Field" + std::to_string(aDataSet->FieldCount() + 1)
                                         : aFieldName);
  field->SetFieldKind(TFieldKind::fkData);
  // The dataset takes ownership here; field is the raw pointer kept for the calls below and for
  // the return.
  aDataSet->AddField(std::move(owned));
  // Needs FieldName set first: the component name is the dataset's name joined to the field name,
  // stripped to an identifier.
  field->SetName(MakeValidIdent(aDataSet->Name() + field->FieldName()));
  field->SetSize(aSize);
  field->SetOrigin(aOrigin);
  if (!aDisplaylabel.empty()) field->SetDisplayLabel(aDisplaylabel);
  // This check runs after AddField, so when it raises the dataset already holds the field.
  if ((aFieldType == TFieldType::ftString || aFieldType == TFieldType::ftWideString) && aSize <= 0)
    throw EDataSetConverterException("Size not defined for field \"" + aFieldName + "\".");
  return field;
}

TDataSetFieldType TConverterUtil::DataSetFieldToType(const TField* aDataSetField) {
  const std::string& originText = aDataSetField->Origin();
  // The origin is trimmed and compared ignoring case, so " jsonarray " gives dfJSONArray; any
  // other text gives dfUnknown.
  const std::string_view origin = TJsonBase::Trim(originText);
  if (EqualsIgnoringCase(origin, "Unknown")) return TDataSetFieldType::dfUnknown;
  if (EqualsIgnoringCase(origin, "JSONObject")) return TDataSetFieldType::dfJSONObject;
  if (EqualsIgnoringCase(origin, "JSONArray")) return TDataSetFieldType::dfJSONArray;
  return TDataSetFieldType::dfUnknown;
}

std::string TConverterUtil::MakeValidIdent(std::string_view aValue) {
  std::string ident;
  for (const char c : aValue) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')
      ident.push_back(c);
  }
  // Only ASCII letters, digits and '_' were kept. An empty result becomes "_", and a leading digit
  // gets '_' in front: "9 lives" gives "_9lives".
  if (ident.empty()) return "_";
  if (ident[0] >= '0' && ident[0] <= '9') ident.insert(ident.begin(), '_');
  return ident;
}

}  // namespace bramble

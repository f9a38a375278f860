/*
 * Turns a dataset's current record, all its records, or its field list into JSON, either as a tree
 * of JSON objects and arrays or as text written straight into a string. A field's data type
 * chooses its write form, and a nested-dataset field recurses as an object or an array according
 * to its origin. TDataSetConverter keeps the dataset given to UseDataSet plus one object and one
 * array that every tree call clears and refills. A tree returned earlier is therefore overwritten
 * by the next tree call, while the text calls build a fresh string each time. Walks over all
 * records go through FromFirstRecord, which restores the position and the controls even when an
 * exception escapes.
 */
#include "shared/convert/DataSetConverter.h"

#include <vector>

#include "shared/convert/Base64.h"
#include "shared/convert/ColumnRecordsText.h"
#include "shared/convert/ConverterUtil.h"
#include "shared/convert/DataSetConverterException.h"
#include "shared/convert/IsoText.h"
#include "shared/convert/JsonText.h"
#include "shared/convert/RecordForms.h"
#include "shared/convert/RecordNumbers.h"

namespace bramble {
namespace {

// The number a field of the floating form is written as.
double FloatNumber(TField& aField) {
  // Decimal storage is converted from the field's text; other storage is converted from AsFloat.
  // Both helpers are given the field name.
  if (aField.Storage() == TFieldStorage::Decimal)
    return RecordNumberOfDecimal(aField.AsString(), aField.FieldName());
  return FiniteRecordNumber(aField.AsFloat(), aField.FieldName());
}

// Runs `aWalk` with the first record current and bound controls not notified, then returns to
// the record that was current before, whatever happens on the way.
template <typename Walk>
void FromFirstRecord(TDataSet& aDataSet, Walk&& aWalk) {
  // The bookmark is taken before First moves the cursor. restore runs on both the normal and the
  // exception path: it re-enables controls, returns to the bookmark only while it is still valid,
  // and always frees it.
  TBookmark bookmark = aDataSet.GetBookmark();
  aDataSet.DisableControls();
  auto restore = [&] {
    aDataSet.EnableControls();
    if (aDataSet.BookmarkValid(bookmark)) aDataSet.GotoBookmark(bookmark);
    aDataSet.FreeBookmark(bookmark);
  };
  try {
    aDataSet.First();
    aWalk();
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

// Visits every record of a dataset from the first (see FromFirstRecord).
template <typename Visit>
void ForEachRecord(TDataSet& aDataSet, Visit&& aVisit) {
  FromFirstRecord(aDataSet, [&] {
    // Next moves the cursor for the walk, so aVisit sees each record as the current one.
    while (!aDataSet.Eof()) {
      aVisit();
      aDataSet.Next();
    }
  });
}

// ---- JSON tree -----------------------------------------------------------------------------

void ConvertRecordInto(TDataSet* aDataSet, TJsonObject& aObject);
void ConvertRecordsInto(TDataSet* aDataSet, TJsonArray& aArray);

void PutField(TJsonObject& aObject, TField& aField, const std::string& aName) {
  const TWriteForm form = WriteFormOf(aField.DataType());
  // A type without a write form raises through NoRecordForm before anything is put.
  if (form == TWriteForm::None) NoRecordForm(aName);
  if (form == TWriteForm::DataSet) {
    // A nested field is put as an empty object or array and then filled in place. A dfUnknown
    // origin writes no member at all. Nested fields return before the null check, so they are
    // never written as null.
    switch (TConverterUtil::DataSetFieldToType(&aField)) {
      case TDataSetFieldType::dfJSONObject:
        ConvertRecordInto(aField.NestedDataSet(),
                          *aObject.Put(aName, TJsonEmpty::empty)->AsObject());
        break;
      case TDataSetFieldType::dfJSONArray:
        ConvertRecordsInto(aField.NestedDataSet(),
                           *aObject.Put(aName, TJsonEmpty::empty)->AsArray());
        break;
      case TDataSetFieldType::dfUnknown:
        break;
    }
    return;
  }
  if (aField.IsNull()) {
    aObject.Put(aName, TJsonNull::null);
    return;
  }
  switch (form) {
    case TWriteForm::Text:
    case TWriteForm::Digits:
      aObject.Put(aName, aField.AsString());
      break;
    case TWriteForm::Int32:
      // Both integer forms are widened to 64 bits, the width Put takes for integers.
      aObject.Put(aName, static_cast<std::int64_t>(aField.AsInteger()));
      break;
    case TWriteForm::Int64:
      aObject.Put(aName, static_cast<std::int64_t>(aField.AsLargeInt()));
      break;
    case TWriteForm::Boolean:
      aObject.Put(aName, aField.AsBoolean());
      break;
    case TWriteForm::Float:
      aObject.Put(aName, FloatNumber(aField));
      break;
    case TWriteForm::Currency:
      // Currency leaves as a double, not as its scaled integer.
      aObject.Put(aName, aField.AsCurrency().ToDouble());
      break;
    case TWriteForm::Date:
      aObject.Put(aName, TConverterUtil::DateToISODate(aField.AsDateTime()));
      break;
    case TWriteForm::Time:
      aObject.Put(aName, TConverterUtil::TimeToISOTime(aField.AsDateTime()));
      break;
    case TWriteForm::TimeStamp:
      aObject.Put(aName, TConverterUtil::DateTimeToISOTimeStamp(aField.AsDateTime()));
      break;
    case TWriteForm::Blob:
      // Byte fields become MIME-style Base64 text.
      aObject.Put(aName, Base64EncodeMime(aField.AsBytes()));
      break;
    case TWriteForm::None:
    case TWriteForm::DataSet:
      break;
  }
}

void ConvertRecordInto(TDataSet* aDataSet, TJsonObject& aObject) {
  // A null or empty dataset adds no members, so an empty nested object stays {}.
  if (aDataSet == nullptr || aDataSet->IsEmpty()) return;
  for (int i = 0; i < aDataSet->FieldCount(); ++i) {
    TField& field = *aDataSet->Fields(i);
    // Invisible fields produce no member. ConvertFieldsInto lists them all the same.
    if (!field.Visible()) continue;
    PutField(aObject, field, TConverterUtil::ToLowerCamelCase(field.FieldName()));
  }
}

void ConvertRecordsInto(TDataSet* aDataSet, TJsonArray& aArray) {
  if (aDataSet == nullptr || aDataSet->IsEmpty()) return;
  // Each record is built in place as the array's next item: no working copy per record.
  ForEachRecord(*aDataSet, [&] { ConvertRecordInto(aDataSet, *aArray.Add()->AsObject()); });
}

void ConvertFieldsInto(TDataSet* aDataSet, TJsonArray& aArray) {
  // Every field is listed, visible or not, with its lower-cased name, type name and size.
  if (aDataSet == nullptr || aDataSet->FieldCount() == 0) return;
  for (int i = 0; i < aDataSet->FieldCount(); ++i) {
    TField& field = *aDataSet->Fields(i);
    TJsonObject& item = *aArray.Add()->AsObject();
    item.Put("fieldName", TConverterUtil::ToLowerCamelCase(field.FieldName()));
    item.Put("dataType", FieldTypeName(field.DataType()));
    item.Put("size", static_cast<std::int64_t>(field.Size()));
  }
}

// ---- JSON text -----------------------------------------------------------------------------
// The same conversions written straight into text. The member names are worked out once per
// dataset instead of once per record.

struct TextColumn {
  TField* Field;
  TWriteForm Form;
  std::string MemberName;  // lower-cased field name, for the error message
  // For a field named "id" this holds "id": with the quotes and the colon, built once in
  // TextColumns.
  std::string NameToken;   // "name": as it appears in the text
};

// Takes the visible fields in field order. Each column's form and name token are worked out here
// once, then reused for every record.
std::vector<TextColumn> TextColumns(TDataSet& aDataSet) {
  std::vector<TextColumn> columns;
  columns.reserve(static_cast<std::size_t>(aDataSet.FieldCount()));
  for (int i = 0; i < aDataSet.FieldCount(); ++i) {
    TField* field = aDataSet.Fields(i);
    if (!field->Visible()) continue;
    TextColumn column{field,
                      WriteFormOf(field->DataType()),
                      TConverterUtil::ToLowerCamelCase(field->FieldName()),
                      {}};
    AppendJsonString(column.MemberName, column.NameToken);
    column.NameToken.push_back(':');
    columns.push_back(std::move(column));
  }
  return columns;
}

// A date-time value as a quoted ISO text, written in place.
void AppendIsoText(TDateTime aValue, void (*aAppend)(const iso::DateTimeParts&, std::string&),
                   std::string& aOut) {
  iso::DateTimeParts parts;
  DecodeDateTime(aValue, parts.Year, parts.Month, parts.Day, parts.Hour, parts.Minute, parts.Second,
                 parts.MilliSecond);
  aOut.push_back('"');
  aAppend(parts, aOut);
  aOut.push_back('"');
}

void WriteRecordText(TDataSet* aDataSet, std::string& aOut);
void WriteRecordsText(TDataSet* aDataSet, std::string& aOut);

// Writes the current record only. first decides the commas. A dfUnknown nested field is skipped
// before any comma is written, so no stray comma is left.
void WriteRecordText(const std::vector<TextColumn>& aColumns, std::string& aOut) {
  aOut.push_back('{');
  bool first = true;
  for (const TextColumn& column : aColumns) {
    TField& field = *column.Field;
    if (column.Form == TWriteForm::None) NoRecordForm(column.MemberName);
    TDataSetFieldType nested = TDataSetFieldType::dfUnknown;
    if (column.Form == TWriteForm::DataSet) {
      nested = TConverterUtil::DataSetFieldToType(&field);
      if (nested == TDataSetFieldType::dfUnknown) continue;
    }
    if (!first) aOut.push_back(',');
    first = false;
    aOut += column.NameToken;
    if (column.Form == TWriteForm::DataSet) {
      if (nested == TDataSetFieldType::dfJSONObject) {
        // A nested object is the nested dataset's current record, or {} when that dataset is null
        // or empty.
        WriteRecordText(field.NestedDataSet(), aOut);
      } else {
        // A nested array is every record of the nested dataset, or [] when it is null or empty.
        WriteRecordsText(field.NestedDataSet(), aOut);
      }
      continue;
    }
    if (field.IsNull()) {
      // Null is checked after the nested case, so nested fields are never written as null.
      aOut += "null";
      continue;
    }
    switch (column.Form) {
      case TWriteForm::Text:
      case TWriteForm::Digits:
        AppendJsonString(field.AsString(), aOut);
        break;
      case TWriteForm::Int32:
        AppendJsonInteger(field.AsInteger(), aOut);
        break;
      case TWriteForm::Int64:
        AppendJsonInteger(field.AsLargeInt(), aOut);
        break;
      case TWriteForm::Boolean:
        // Booleans are written as bare JSON literals.
        aOut += field.AsBoolean() ? "true" : "false";
        break;
      case TWriteForm::Float:
        // The same number FloatNumber gives the tree writer, written as text.
        AppendNumberText(FloatNumber(field), aOut);
        break;
      case TWriteForm::Currency:
        AppendNumberText(field.AsCurrency().ToDouble(), aOut);
        break;
      case TWriteForm::Date:
        AppendIsoText(field.AsDateTime(), iso::AppendDate, aOut);
        break;
      case TWriteForm::Time:
        AppendIsoText(field.AsDateTime(), iso::AppendTime, aOut);
        break;
      case TWriteForm::TimeStamp:
        AppendIsoText(field.AsDateTime(), iso::AppendTimeStamp, aOut);
        break;
      case TWriteForm::Blob:
        // Base64 needs no escaping but its line breaks: CR LF becomes \r\n.
        AppendJsonString(Base64EncodeMime(field.AsBytes()), aOut);
        break;
      case TWriteForm::None:
      case TWriteForm::DataSet:
        break;
    }
  }
  aOut.push_back('}');
}

// A null or empty dataset writes {} so the enclosing text stays valid JSON.
void WriteRecordText(TDataSet* aDataSet, std::string& aOut) {
  if (aDataSet == nullptr || aDataSet->IsEmpty()) {
    aOut += "{}";
    return;
  }
  WriteRecordText(TextColumns(*aDataSet), aOut);
}

// A null or empty dataset writes [] and does not move the cursor.
void WriteRecordsText(TDataSet* aDataSet, std::string& aOut) {
  if (aDataSet == nullptr || aDataSet->IsEmpty()) {
    aOut += "[]";
    return;
  }
  FromFirstRecord(*aDataSet, [&] {
    // Plain datasets are written from their columns (pending changes posted first), others
    // record by record.
    if (WriteColumnRecordsText(*aDataSet, aOut)) return;
    // Computed once here and reused for every record in the loop.
    const std::vector<TextColumn> columns = TextColumns(*aDataSet);
    aOut.push_back('[');
    const std::size_t start = aOut.size();
    // A comma goes before every record but the first, and Next runs after each one.
    for (bool first = true; !aDataSet->Eof(); aDataSet->Next(), first = false) {
      if (!first) aOut.push_back(',');
      WriteRecordText(columns, aOut);
      if (first) {
        // The first record's length stands for the rest: one allocation instead of a chain of
        // doublings and copies of an ever larger text.
        const std::size_t estimate = (aOut.size() - start + 1) * 9 / 8;
        aOut.reserve(aOut.size() + estimate * static_cast<std::size_t>(aDataSet->RecordCount()));
      }
    }
    aOut.push_back(']');
  });
}

// Writes [] for a null dataset and lists invisible fields too, the same as ConvertFieldsInto.
void WriteFieldsText(TDataSet* aDataSet, std::string& aOut) {
  aOut.push_back('[');
  if (aDataSet != nullptr) {
    for (int i = 0; i < aDataSet->FieldCount(); ++i) {
      TField& field = *aDataSet->Fields(i);
      if (i > 0) aOut.push_back(',');
      aOut += "{\"fieldName\":";
      AppendJsonString(TConverterUtil::ToLowerCamelCase(field.FieldName()), aOut);
      aOut += ",\"dataType\":";
      AppendJsonString(FieldTypeName(field.DataType()), aOut);
      aOut += ",\"size\":";
      AppendJsonInteger(field.Size(), aOut);
      aOut.push_back('}');
    }
  }
  aOut.push_back(']');
}

}  // namespace

// UseDataSet returns shared_from_this, which needs the converter to be owned by a shared_ptr, as
// New makes it.
IDataSetConverter::Ptr TDataSetConverter::New() {
  return std::make_shared<TDataSetConverter>();
}

// The two trees are made with a null parent and live as long as the converter.
TDataSetConverter::TDataSetConverter()
    : FJsonObject(std::make_unique<TJsonObject>(nullptr)),
      FJsonArray(std::make_unique<TJsonArray>(nullptr)) {}

TDataSetConverter::~TDataSetConverter() = default;

IDataSetConverter::Ptr TDataSetConverter::UseDataSet(TDataSet* aDataSet) {
  // Only the pointer is kept; the dataset must stay alive for every later conversion call.
  FDataSet = aDataSet;
  return shared_from_this();
}

TDataSet* TDataSetConverter::SourceDataSet() const {
  // Every conversion passes through here, so a converter without a dataset raises before producing
  // output.
  if (FDataSet == nullptr) throw EDataSetConverterException("DataSet Uninformed.");
  return FDataSet;
}

TJsonObject* TDataSetConverter::RecordToJson() {
  TDataSet* source = SourceDataSet();
  // The same object is cleared and returned on every call.
  FJsonObject->Clear();
  ConvertRecordInto(source, *FJsonObject);
  return FJsonObject.get();
}

TJsonArray* TDataSetConverter::RecordsToJson() {
  TDataSet* source = SourceDataSet();
  // RecordsToJson and FieldsToJson share FJsonArray, so each call replaces what the other
  // returned.
  FJsonArray->Clear();
  ConvertRecordsInto(source, *FJsonArray);
  return FJsonArray.get();
}

TJsonArray* TDataSetConverter::FieldsToJson() {
  TDataSet* source = SourceDataSet();
  FJsonArray->Clear();
  ConvertFieldsInto(source, *FJsonArray);
  return FJsonArray.get();
}

std::string TDataSetConverter::RecordToText() {
  std::string text;
  // A text result is a new string per call and shares nothing with the trees.
  WriteRecordText(SourceDataSet(), text);
  return text;
}

std::string TDataSetConverter::RecordsToText() {
  std::string text;
  WriteRecordsText(SourceDataSet(), text);
  return text;
}

std::string TDataSetConverter::FieldsToText() {
  std::string text;
  WriteFieldsText(SourceDataSet(), text);
  return text;
}

}  // namespace bramble

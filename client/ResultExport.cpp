/*
 * Turns the visible fields of a data set into CSV, JSON or tab-separated text. VisibleFields fixes
 * the column list once. WriteCsv and RowsAsTsv each run one line-building lambda, first over the
 * field labels and then over record numbers, escaping every value with PutCsvField or TsvField.
 */
#include "client/ResultExport.h"

#include <algorithm>

#include "platform/data/Field.h"
#include "shared/convert/DataSetConverter.h"

namespace bramble {

namespace {

std::vector<const TField*> VisibleFields(const TDataSet& aTable) {
  std::vector<const TField*> fields;
  for (int i = 0; i < aTable.FieldCount(); ++i)
    if (aTable.Fields(i)->Visible()) fields.push_back(aTable.Fields(i));
  return fields;
}

// Quotes only when needed: with ',' as separator, a"b becomes "a""b" while ab is copied as it
// stands.
void PutCsvField(std::string_view aText, char aSeparator, std::string& aOut) {
  const bool quote = aText.find_first_of(std::string{aSeparator, '"', '\r', '\n'}) != std::string_view::npos;
  if (!quote) {
    aOut.append(aText);
    return;
  }
  aOut.push_back('"');
  for (char c : aText) {
    if (c == '"') aOut.push_back('"');
    aOut.push_back(c);
  }
  aOut.push_back('"');
}

std::string TsvField(std::string aText) {
  std::replace_if(aText.begin(), aText.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
  return aText;
}

}  // namespace

void WriteCsv(const TDataSet& aTable, char aSeparator, std::ostream& aOut) {
  const std::vector<const TField*> fields = VisibleFields(aTable);
  std::string buffer;
  auto line = [&](auto&& aText) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) buffer.push_back(aSeparator);
      PutCsvField(aText(*fields[i]), aSeparator, buffer);
    }
    buffer.append("\r\n");
    // Output reaches the stream in chunks of at least 64 KiB rather than per line, and the
    // remainder is written after the last record.
    if (buffer.size() >= (1u << 16)) {
      aOut.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      buffer.clear();
    }
  };
  line([](const TField& f) { return f.DisplayLabel(); });
  // A closed table yields only the header row.
  const int records = aTable.Active() ? aTable.RecordCount() : 0;
  for (int recNo = 1; recNo <= records; ++recNo)
    line([recNo](const TField& f) { return f.DisplayTextAt(recNo); });
  aOut.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
}

std::string ResultJson(TDataSet& aTable) {
  // A closed table gives an empty JSON array without going through the converter.
  if (!aTable.Active()) return "[]";
  return TDataSetConverter::New()->UseDataSet(&aTable)->RecordsToText();
}

std::string RowsAsTsv(const TDataSet& aTable, const std::vector<int>& aRecNos) {
  const std::vector<const TField*> fields = VisibleFields(aTable);
  std::string out;
  auto line = [&](auto&& aText) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) out.push_back('\t');
      out += TsvField(aText(*fields[i]));
    }
    out.push_back('\n');
  };
  line([](const TField& f) { return f.DisplayLabel(); });
  for (int recNo : aRecNos) line([recNo](const TField& f) { return f.DisplayTextAt(recNo); });
  return out;
}

}  // namespace bramble

#include "client/ResultLoader.h"

#include <string_view>

#include "platform/core/AsciiCase.h"
#include "shared/convert/Converter.h"
#include "shared/json/Json.h"
#include "shared/json/JsonScan.h"

namespace bramble {
namespace {

// Finds the texts of the members "structure" and "data" (the first of each name, letter case
// aside) in an object text; false unless both are there and both are array texts.
bool FindResultArrays(std::string_view aBody, std::string_view& aStructure,
                      std::string_view& aData) {
  const std::string_view body = TJsonBase::Trim(aBody);
  if (!TJsonBase::IsJsonObject(body)) return false;
  bool haveStructure = false;
  bool haveData = false;
  bool plain = true;
  json_detail::ForEachPiece(body.substr(1, body.size() - 2), ',', nullptr,
                            [&](std::string_view aPair) {
    std::string_view parts[2];
    int count = 0;
    json_detail::ForEachPiece(aPair, ':', nullptr, [&](std::string_view aPart) {
      if (count < 2) parts[count] = aPart;
      return ++count <= 2;
    });
    if (count != 2 || !TJsonBase::IsJsonString(parts[0])) {
      plain = false;
      return false;
    }
    const std::string name = TJsonBase::Decode(parts[0].substr(1, parts[0].size() - 2));
    if (!haveStructure && EqualsIgnoringCase(name, "structure")) {
      aStructure = parts[1];
      haveStructure = true;
    } else if (!haveData && EqualsIgnoringCase(name, "data")) {
      aData = parts[1];
      haveData = true;
    }
    return true;
  });
  return plain && haveStructure && haveData && TJsonBase::IsJsonArray(aStructure) &&
         TJsonBase::IsJsonArray(aData);
}

}  // namespace

void LoadBinaryResult(TFDMemTable& aTable, std::istream& aStream) {
  aTable.LoadFromStream(aStream, TFDStorageFormat::sfBinary);
}

void LoadJsonResult(TDataSet& aTable, std::string aBody) {
  // The server's answer: read in one pass, as it stands.
  if (ReadAnswerText(aBody, aTable)) return;
  std::string_view structure;
  std::string_view data;
  if (!FindResultArrays(aBody, structure, data)) {
    LoadJsonResultFromTree(aTable, aBody);
    return;
  }
  // A result without fields (a command that reached the query route) builds nothing.
  if (TJsonBase::Trim(structure.substr(1, structure.size() - 2)).empty()) return;
  TConverter::New()->FromJson(std::string(structure))->BuildFields(&aTable);
  // The records text is cut out of the answer in place, so a large answer is not held twice.
  const std::size_t from = static_cast<std::size_t>(data.data() - aBody.data());
  const std::size_t length = data.size();
  aBody.erase(from + length);
  aBody.erase(0, from);
  TConverter::New()->FromJson(std::move(aBody))->AppendToDataSet(&aTable);
  aTable.First();
}

void LoadJsonResultFromTree(TDataSet& aTable, const std::string& aBody) {
  TJsonObject answer;
  answer.Parse(aBody);
  TJsonArray* structure = answer.Values("structure")->AsArray();
  if (structure->Count() == 0) return;
  TConverter::New()->FromJson(structure)->BuildFields(&aTable);
  TConverter::New()->FromJson(answer.Values("data")->AsArray())->AppendToDataSet(&aTable);
  aTable.First();
}

}  // namespace bramble

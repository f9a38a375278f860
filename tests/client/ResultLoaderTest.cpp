// One answer with a column of every kind that the JSON transport carries, loaded three ways: the
// binary stream, the JSON answer straight from its text, and the JSON answer through a tree of
// the whole answer (the reference the direct path must match exactly).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/ResultLoader.h"
#include "platform/data/FieldType.h"
#include "platform/data/MemTable.h"
#include "shared/convert/Converter.h"
#include "shared/convert/JsonConverter.h"

namespace bramble {
namespace {

struct Column {
  TFieldType type;
  int size;
  std::string value;  // text of the first row's value (bytes for binary kinds)
};

const std::vector<Column>& Columns() {
  static const std::vector<Column> columns = {
      {TFieldType::ftString, 20, "abc"},
      {TFieldType::ftSmallint, 0, "-7"},
      {TFieldType::ftInteger, 0, "2147483647"},
      {TFieldType::ftBoolean, 0, "True"},
      {TFieldType::ftFloat, 0, "2.5"},
      {TFieldType::ftCurrency, 0, "12.3456"},
      {TFieldType::ftBCD, 2, "12.25"},
      {TFieldType::ftDate, 0, "2024-02-29"},
      {TFieldType::ftTime, 0, "13:45:10"},
      {TFieldType::ftDateTime, 0, "2024-02-29 13:45:10"},
      {TFieldType::ftAutoInc, 0, "5"},
      {TFieldType::ftBlob, 0, std::string("\x00\x01\x02", 3)},
      {TFieldType::ftMemo, 0, "memo"},
      {TFieldType::ftGraphic, 0, "\x89PNG"},
      {TFieldType::ftWideString, 10, "a\xC3\xA7\xC3\xA3o \"q\" \\ \xF0\x9F\x98\x80"},
      {TFieldType::ftLargeint, 0, "-9007199254740993"},
      {TFieldType::ftTimeStamp, 0, "2024-02-29 13:45:10.250"},
      {TFieldType::ftFMTBcd, 3, "123456789.125"},
      {TFieldType::ftWideMemo, 0, "linha 1\nlinha 2\t\xC3\xA9"},
      {TFieldType::ftLongWord, 0, "4294967295"},
      {TFieldType::ftShortint, 0, "-128"},
      {TFieldType::ftExtended, 0, "0.125"},
      {TFieldType::ftStream, 0, "stream"},
      {TFieldType::ftSingle, 0, "2.5"},
  };
  return columns;
}

bool Binary(TFieldType aType) {
  const TFieldStorage storage = StorageOf(aType);
  return storage == TFieldStorage::Bytes;
}

// A table with one column per kind: a row of values, a row of nulls, a row of values again.
void Fill(TFDMemTable& aTable) {
  for (std::size_t i = 0; i < Columns().size(); ++i) {
    auto field = CreateField(Columns()[i].type);
    // Lower-case names: the JSON form writes member names in lower case.
    field->SetFieldName("c" + std::to_string(i));
    if (Columns()[i].size > 0) field->SetSize(Columns()[i].size);
    aTable.AddField(std::move(field));
  }
  aTable.Open();
  for (int row = 0; row < 3; ++row) {
    aTable.Append();
    for (std::size_t i = 0; i < Columns().size() && row != 1; ++i) {
      TField* field = aTable.Fields(static_cast<int>(i));
      if (Binary(field->DataType())) {
        field->SetAsBytes(Columns()[i].value);
      } else {
        field->SetAsString(Columns()[i].value);
      }
    }
    aTable.Post();
  }
}

std::string JsonAnswer(TFDMemTable& aTable) {
  IConverter::Ptr converter = TConverter::New();
  return "{\"structure\":" + converter->FromDataSet(&aTable)->FieldsToText() +
         ",\"data\":" + converter->FromDataSet(&aTable)->RecordsToText() + "}";
}

// Every field's name, kind and size, then every cell (null marked), record by record.
std::vector<std::string> Dump(TDataSet& aTable) {
  std::vector<std::string> out;
  for (int i = 0; i < aTable.FieldCount(); ++i) {
    const TField* f = aTable.Fields(i);
    out.push_back(f->FieldName() + " " + std::string(FieldTypeName(f->DataType())) + " " +
                  std::to_string(f->Size()));
  }
  for (int r = 1; r <= aTable.RecordCount(); ++r) {
    for (int i = 0; i < aTable.FieldCount(); ++i) {
      aTable.SetRecNo(r);
      const TField* f = aTable.Fields(i);
      out.push_back(std::to_string(r) + " " + f->FieldName() + " = " +
                    (f->IsNull() ? std::string("<null>") : f->AsString()));
    }
  }
  return out;
}

TEST(ResultLoader, BothTransportsAndBothJsonPathsGiveTheSameTable) {
  TFDMemTable source;
  Fill(source);
  const std::vector<std::string> expected = Dump(source);

  TFDMemTable binary;
  std::istringstream stream(source.SaveToBytes());
  LoadBinaryResult(binary, stream);
  EXPECT_EQ(Dump(binary), expected);

  const std::string answer = JsonAnswer(source);
  TFDMemTable direct;
  LoadJsonResult(direct, answer);
  TFDMemTable tree;
  LoadJsonResultFromTree(tree, answer);
  EXPECT_EQ(direct.RecNo(), 1);
  EXPECT_EQ(tree.RecNo(), 1);
  EXPECT_EQ(Dump(direct), Dump(tree));
  EXPECT_EQ(Dump(direct), expected);
  // The server's answer takes the one-pass way.
  TFDMemTable onePass;
  EXPECT_TRUE(ReadAnswerText(answer, onePass));
  EXPECT_EQ(Dump(onePass), expected);
}

// Answers of other shapes than the server's go through the tree and give what it gives:
// members in another order or letter case, extra members, a missing "data".
TEST(ResultLoader, AnswersOfOtherShapesMatchTheTree) {
  const std::string fields = R"([{"fieldName":"id","dataType":"ftInteger","size":0}])";
  const std::string records = R"([{"id":1},{"id":null}])";
  const std::string answers[] = {
      R"({"data":)" + records + R"(,"structure":)" + fields + "}",
      R"( { "STRUCTURE" : )" + fields + R"( , "Data" : )" + records + " } ",
      R"({"x":{"data":[]},"structure":)" + fields + R"(,"data":)" + records + R"(,"data":[]})",
      R"({"structure":)" + fields + "}",
  };
  for (const std::string& answer : answers) {
    TFDMemTable direct;
    TFDMemTable tree;
    LoadJsonResult(direct, answer);
    LoadJsonResultFromTree(tree, answer);
    EXPECT_EQ(Dump(direct), Dump(tree)) << answer;
    EXPECT_TRUE(direct.Active()) << answer;
  }
}

TEST(ResultLoader, ResultWithoutFieldsLeavesTheTableClosed) {
  for (const std::string& answer : {std::string(R"({"structure":[],"data":[]})"),
                                    std::string(R"({"structure":[ ],"data":[{"a":1}]})")}) {
    TFDMemTable table;
    LoadJsonResult(table, answer);
    EXPECT_FALSE(table.Active());
    EXPECT_EQ(table.FieldCount(), 0);
  }
}

// Malformed answers raise an error (shown by the window), never a crash: the same error, with
// the table left the same, as through the tree, also when the text goes wrong only after records
// were read from it.
TEST(ResultLoader, MalformedAnswersRaise) {
  const std::string fields = R"({"structure":[{"fieldName":"id","dataType":"ftInteger","size":0}])";
  for (const std::string& answer :
       {std::string(""), std::string("[1]"), std::string(R"({"structure":[{"fieldName":"id")"),
        std::string(R"({"structure":[{"fieldName":"id","dataType":"ftNope","size":0}],"data":[]})"),
        std::string(R"({"structure":[{"fieldName":"id","dataType":"ftInteger","size":0}],"data":[{"id":"x"}]})"),
        fields + R"(,"data":[{"id":1},{"id":2}],"x":)",
        fields + R"(,"data":[{"id":1},{"id":"x"}],"y":{)",
        fields + R"(,"data":[{"id":1},{"id":"x"},{"id":3}]})",
        fields + R"(,"data":[{"id":1},{"id":2}]} x)"}) {
    const auto outcome = [&](bool aDirect) {
      TFDMemTable table;
      std::string error = "none";
      try {
        if (aDirect) {
          LoadJsonResult(table, answer);
        } else {
          LoadJsonResultFromTree(table, answer);
        }
      } catch (const std::exception& e) {
        error = e.what();
      }
      if (table.Active() && table.State() != TDataSetState::dsBrowse) table.Cancel();
      std::vector<std::string> dump = Dump(table);
      dump.insert(dump.begin(), error);
      return dump;
    };
    const std::vector<std::string> direct = outcome(true);
    EXPECT_NE(direct.front(), "none") << answer;
    EXPECT_EQ(direct, outcome(false)) << answer;
  }
  TFDMemTable table;
  std::istringstream truncated(std::string("BRM", 3));
  EXPECT_ANY_THROW(LoadBinaryResult(table, truncated));
}

// Answers that read in one pass up to a point and then need the tree (a nested value late in
// the records, a member after "data" that is not a scalar) give what the tree gives; a second
// "data" is only checked.
TEST(ResultLoader, AnswersThatLeaveTheDirectWayLateMatchTheTree) {
  const std::string fields = R"({"structure":[{"fieldName":"id","dataType":"ftInteger","size":0},)"
                             R"({"fieldName":"s","dataType":"ftWideMemo","size":0}])";
  const struct {
    std::string answer;
    bool onePass;
  } cases[] = {
      {fields + R"(,"data":[{"id":1,"s":"a"},{"id":2,"s":"b","more":["c"]}]})", false},
      {fields + R"(,"data":[{"id":1,"s":"caf\u00e9"}],"extra":{"n":1}})", false},
      {fields + R"(,"data":[{"id":1,"s":"a"}],"Data":[{"id":9}],"status":true})", true},
  };
  for (const auto& c : cases) {
    TFDMemTable onePass;
    EXPECT_EQ(ReadAnswerText(c.answer, onePass), c.onePass) << c.answer;
    if (!c.onePass) {
      EXPECT_FALSE(onePass.Active());
      EXPECT_EQ(onePass.FieldCount() + onePass.FieldDefs().Count(), 0);
    }
    TFDMemTable direct;
    TFDMemTable tree;
    LoadJsonResult(direct, c.answer);
    LoadJsonResultFromTree(tree, c.answer);
    EXPECT_EQ(Dump(direct), Dump(tree)) << c.answer;
    EXPECT_EQ(direct.RecNo(), tree.RecNo()) << c.answer;
  }
}

}  // namespace
}  // namespace bramble

// Reading and writing field values of every kind that has a field class.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core/Exception.h"
#include "platform/data/ValueText.h"
#include "tests/unit/data/DataFixtures.h"

namespace bramble {
namespace {

using test::AddField;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// Tests how each field kind reads, writes and converts values through a record of a TFDMemTable,
// and how CreateField treats kinds with and without a field class. The FieldValues fixture owns
// one table per test. Make adds a single field, opens the table and appends a record, so the field
// can be written straight away. Tests that need several fields add them to the table themselves
// before opening it. Values go in through the SetAs methods and are read back through the As
// methods, checked before and after Post and again after Clear.
class FieldValues : public ::testing::Test {
 protected:
  // The field is added while the table is still closed, then Open and Append leave the table in
  // insert state, which writes need. aSize goes to AddField unchanged and is 0 by default.
  TField* Make(TFieldType aType, int aSize = 0) {
    TField* f = AddField(table, "F", aType, aSize);
    table.Open();
    table.Append();
    return f;
  }
  TFDMemTable table;
};

TEST(CreateField, RefusesKindsWithoutFieldClass) {
  for (TFieldType t : {TFieldType::ftUnknown, TFieldType::ftCursor, TFieldType::ftADT,
                       TFieldType::ftArray, TFieldType::ftReference, TFieldType::ftVariant,
                       TFieldType::ftInterface, TFieldType::ftIDispatch, TFieldType::ftConnection,
                       TFieldType::ftParams, TFieldType::ftObject})
    EXPECT_THAT([&] { CreateField(t); }, ThrowsMessage<Exception>(HasSubstr("No field class")))
        << FieldTypeName(t);
  // Every kind whose storage is not None must construct without throwing, and those kinds must
  // number kFieldTypeCount minus the 11 refused kinds above, so moving a kind between the two
  // groups breaks this count.
  int withClass = 0;
  for (int i = 0; i < kFieldTypeCount; ++i)
    if (StorageOf(*FieldTypeFromOrdinal(i)) != TFieldStorage::None)
      ++withClass, CreateField(*FieldTypeFromOrdinal(i));
  EXPECT_EQ(withClass, kFieldTypeCount - 11);
}

// Every kind starts null, reads its null as the neutral value, keeps what it is given and
// becomes null again on Clear.
TEST_F(FieldValues, EveryKindHoldsAValueAndItsNull) {
  // Where expected differs from text, the field normalises: " 42 " reads back as "42", "TRUE" as
  // "True", currency "-12.3400" as "-12.34", and the timestamp's 'T' becomes a space.
  struct Case {
    TFieldType type;
    std::string text;      // set with SetAsString
    std::string expected;  // AsString afterwards
  } cases[] = {
      {TFieldType::ftString, "abc", "abc"},
      {TFieldType::ftWideString, "ação", "ação"},
      {TFieldType::ftMemo, "line1\nline2", "line1\nline2"},
      {TFieldType::ftWideMemo, "", ""},
      {TFieldType::ftFixedChar, "ab  ", "ab  "},
      {TFieldType::ftGuid, "{0}", "{0}"},
      {TFieldType::ftSmallint, "-32768", "-32768"},
      {TFieldType::ftInteger, " 42 ", "42"},
      {TFieldType::ftWord, "65535", "65535"},
      {TFieldType::ftShortint, "-128", "-128"},
      {TFieldType::ftByte, "255", "255"},
      {TFieldType::ftAutoInc, "7", "7"},
      {TFieldType::ftLargeint, "-9223372036854775808", "-9223372036854775808"},
      {TFieldType::ftLongWord, "4294967295", "4294967295"},
      {TFieldType::ftBoolean, "TRUE", "True"},
      {TFieldType::ftFloat, "0.1", "0.1"},
      {TFieldType::ftSingle, "0.1", "0.1"},
      {TFieldType::ftExtended, "1.5", "1.5"},
      {TFieldType::ftCurrency, "-12.3400", "-12.34"},
      {TFieldType::ftBCD, "123456789012345678901234567890.123456789",
       "123456789012345678901234567890.123456789"},
      {TFieldType::ftFMTBcd, "12.50", "12.50"},
      {TFieldType::ftDate, "2024-02-29", "2024-02-29"},
      {TFieldType::ftTime, "23:59:59.999", "23:59:59.999"},
      {TFieldType::ftDateTime, "2024-01-31 13:45:10.123", "2024-01-31 13:45:10.123"},
      {TFieldType::ftTimeStamp, "0001-01-01T00:00:00", "0001-01-01 00:00:00"},
      {TFieldType::ftBlob, std::string("a\0b", 3), std::string("a\0b", 3)},
      {TFieldType::ftStream, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(FieldTypeName(c.type)));
    // Each case gets a table of its own holding one field, always created with size 10.
    TFDMemTable t;
    TField* f = AddField(t, "F", c.type, 10);
    t.Open();
    t.Append();
    EXPECT_TRUE(f->IsNull());
    EXPECT_EQ(f->AsString(), "");
    f->SetAsString(c.text);
    // Text and Bytes storage are the textual kinds: for these an empty string is a real value, as
    // in the ftWideMemo and ftStream cases, while other kinds stay null.
    const bool textual =
        StorageOf(c.type) == TFieldStorage::Text || StorageOf(c.type) == TFieldStorage::Bytes;
    EXPECT_EQ(f->IsNull(),
              !textual && c.text.empty());  // an empty text is a value only for text kinds
    EXPECT_EQ(f->AsString(), c.expected);
    // Post checks that the value survives storing the record, and Edit puts the table back into a
    // writable state, which Clear needs.
    t.Post();
    EXPECT_EQ(f->AsString(), c.expected);
    t.Edit();
    f->Clear();
    EXPECT_TRUE(f->IsNull());
    EXPECT_EQ(f->AsInteger() + f->AsLargeInt() + f->AsFloat(), 0) << "null reads as 0";
    EXPECT_FALSE(f->AsBoolean());
    // A cleared field reads as empty bytes as well.
    EXPECT_EQ(f->AsBytes(), "");
  }
}

TEST_F(FieldValues, IntegersKeepTheirRangeAndConvert) {
  TField* small = AddField(table, "S", TFieldType::ftSmallint);
  TField* big = AddField(table, "B", TFieldType::ftLargeint);
  TField* word = AddField(table, "W", TFieldType::ftLongWord);
  table.Open();
  table.Append();
  // An out-of-range write throws and leaves the field null rather than storing a clipped value.
  EXPECT_THAT([&] { small->SetAsInteger(32768); },
              ThrowsMessage<Exception>(HasSubstr("out of range")));
  EXPECT_TRUE(small->IsNull());
  small->SetAsFloat(2.5);  // half to even
  EXPECT_EQ(small->AsInteger(), 2);
  // Also half to even: -3.5 lies between -4 and -3, and -4 is the even one.
  small->SetAsCurrency(TCurrency::FromText("-3.5"));
  EXPECT_EQ(small->AsInteger(), -4);
  EXPECT_THAT([&] { small->SetAsString("1x"); },
              ThrowsMessage<Exception>("'1x' is not a valid integer value"));
  big->SetAsLargeInt(INT64_MAX);
  EXPECT_EQ(big->AsLargeInt(), INT64_MAX);
  EXPECT_EQ(big->AsString(), "9223372036854775807");
  // INT64_MAX does not fit 32 bits, and a large integer never converts to a date-time.
  EXPECT_THROW(big->AsInteger(), Exception);
  EXPECT_THROW(big->AsDateTime(), Exception);
  // An unsigned 32-bit field takes a 32-bit integer's bits as they are.
  word->SetAsInteger(-1);
  EXPECT_EQ(word->AsLargeInt(), 4294967295);
  EXPECT_EQ(word->AsInteger(), -1);
  // A 64-bit write is range-checked instead of reinterpreted, so -1 is refused.
  EXPECT_THROW(word->SetAsLargeInt(-1), Exception);
}

TEST_F(FieldValues, DecimalsStayExact) {
  // Size 4 gives four decimal places, as the -0.0001 case below shows.
  TField* bcd = Make(TFieldType::ftFMTBcd, 4);
  bcd->SetAsString("-99999999999999999999.9999");
  EXPECT_EQ(bcd->AsString(), "-99999999999999999999.9999");
  bcd->SetAsString("+.5");
  EXPECT_EQ(bcd->AsString(), "0.5");
  // AsInteger of 0.5 goes to the even neighbour, 0.
  EXPECT_EQ(bcd->AsInteger(), 0);  // half to even
  bcd->SetAsString("2.5000001");
  // 2.5000001 is past the half, so it becomes 3 whatever the rule for ties.
  EXPECT_EQ(bcd->AsLargeInt(), 3);
  bcd->SetAsString("9007199254740993");  // beyond a double's integers
  EXPECT_EQ(bcd->AsLargeInt(), 9007199254740993);
  // A double is stored by its shortest decimal, "0.1", not by its full binary expansion.
  bcd->SetAsFloat(0.1);
  EXPECT_EQ(bcd->AsString(), "0.1");
  bcd->SetAsCurrency(TCurrency::FromScaled(-1));
  EXPECT_EQ(bcd->AsString(), "-0.0001");
  EXPECT_EQ(bcd->AsCurrency().Scaled(), -1);
  // Exponents, a bare point, letters, a doubled sign and an inner space are all refused.
  for (const char* bad : {"1e5", ".", "abc", "--1", "1 2"})
    EXPECT_THROW(bcd->SetAsString(bad), Exception) << bad;
  // As long as any database prints a decimal, and no longer
  bcd->SetAsString(std::string(20000, '9') + ".5");
  EXPECT_EQ(bcd->AsString().size(), 20002u);
  // The 20002-character text above is accepted, while kMaxDecimalText + 1 nines is one character
  // over the limit.
  EXPECT_THROW(bcd->SetAsString(std::string(kMaxDecimalText + 1, '9')), Exception);
}

TEST_F(FieldValues, CurrencyAndFloatsConvert) {
  TField* cur = AddField(table, "C", TFieldType::ftCurrency);
  TField* ext = AddField(table, "E", TFieldType::ftExtended);
  TField* sng = AddField(table, "S", TFieldType::ftSingle);
  table.Open();
  table.Append();
  cur->SetAsFloat(12.34567);
  // Currency keeps four decimal places: 12.34567 is rounded at the fourth, giving scaled 123457,
  // that is 12.3457.
  EXPECT_EQ(cur->AsCurrency().Scaled(), 123457);
  EXPECT_DOUBLE_EQ(cur->AsFloat(), 12.3457);
  EXPECT_EQ(static_cast<double>(cur->AsCurrency()), 12.3457);
  cur->SetAsString("922337203685477.5807");
  // The largest currency text maps onto INT64_MAX scaled.
  EXPECT_EQ(cur->AsCurrency().Scaled(), INT64_MAX);
  const long double third = 1.0L / 3.0L;
  ext->SetAsExtended(third);
  EXPECT_EQ(ext->AsExtended(), third);  // no detour through double
  // AsFloat narrows to double, so one third no longer equals the long double.
  EXPECT_NE(static_cast<long double>(ext->AsFloat()), third);
  sng->SetAsFloat(0.1f);
  // A single prints by its own shortest digits, not by those of its widened double.
  EXPECT_EQ(sng->AsString(), "0.1");
}

TEST_F(FieldValues, DateAndTimeKindsKeepTheirPart) {
  TField* date = AddField(table, "D", TFieldType::ftDate);
  TField* time = AddField(table, "T", TFieldType::ftTime);
  TField* stamp = AddField(table, "S", TFieldType::ftDateTime);
  table.Open();
  table.Append();
  const TDateTime v = EncodeDateTime(2024, 1, 31, 13, 45, 10, 123);
  date->SetAsDateTime(v);
  time->SetAsDateTime(v);
  stamp->SetAsDateTime(v);
  // A date field keeps only the date part and a time field keeps only the time part, while
  // ftDateTime keeps both.
  EXPECT_EQ(date->AsDateTime(), EncodeDate(2024, 1, 31));
  EXPECT_EQ(time->AsDateTime(), EncodeTime(13, 45, 10, 123));
  EXPECT_EQ(stamp->AsDateTime(), v);
  EXPECT_THROW(stamp->SetAsDateTime(TDateTime{kMaxDateTimeMs + 1}), Exception);
  // Past kMaxDateTimeMs is refused, and a date-time field takes no integer.
  EXPECT_THROW(stamp->SetAsInteger(1), Exception);
  // Empty text makes a date-time null, and its null reads as the default TDateTime.
  stamp->SetAsString("");
  EXPECT_TRUE(stamp->IsNull());
  EXPECT_EQ(stamp->AsDateTime(), TDateTime{});
}

TEST_F(FieldValues, WritesNeedEditStateAndAWritableField) {
  TField* f = AddField(table, "F", TFieldType::ftInteger);
  // With the table closed there is no record, so reads give null and 0 instead of throwing.
  EXPECT_TRUE(f->IsNull());  // closed: no record, reads as null
  EXPECT_EQ(f->AsInteger(), 0);
  table.Open();
  // An open table in browse state refuses writes until Append or Edit.
  EXPECT_THAT([&] { f->SetAsInteger(1); },
              ThrowsMessage<Exception>("Dataset not in edit or insert mode"));
  table.Append();
  f->SetReadOnly(true);
  EXPECT_THAT([&] { f->SetAsInteger(1); },
              ThrowsMessage<Exception>("Field 'F' cannot be modified"));
  // A field from CreateField belongs to no table, so it cannot be written.
  EXPECT_THAT([&] { CreateField(TFieldType::ftInteger)->SetAsInteger(1); },
              ThrowsMessage<Exception>(HasSubstr("has no dataset")));
}

TEST_F(FieldValues, BooleanAndTextConversions) {
  TField* b = AddField(table, "B", TFieldType::ftBoolean);
  TField* s = AddField(table, "S", TFieldType::ftString, 20);
  table.Open();
  table.Append();
  // Boolean text is read case-insensitively and printed as "True" or "False".
  b->SetAsString("false");
  EXPECT_FALSE(b->IsNull());
  EXPECT_EQ(b->AsString(), "False");
  // Any nonzero integer, here 5, reads as true.
  b->SetAsInteger(5);
  EXPECT_TRUE(b->AsBoolean());
  EXPECT_THROW(b->SetAsString("maybe"), Exception);
  s->SetAsString("123");
  EXPECT_EQ(s->AsInteger(), 123);
  // A string field stores a boolean as "True" and parses it back.
  s->SetAsBoolean(true);
  EXPECT_EQ(s->AsString(), "True");
  EXPECT_TRUE(s->AsBoolean());
  s->SetAsString("x");
  EXPECT_THAT([&] { (void)s->AsFloat(); },
              ThrowsMessage<Exception>("'x' is not a valid floating point value"));
}

}  // namespace
}  // namespace bramble

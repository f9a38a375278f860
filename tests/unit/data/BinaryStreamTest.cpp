// The binary dataset stream: lossless round trips and refusal of damaged streams.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "platform/core/Exception.h"
#include "platform/data/BinaryStream.h"
#include "tests/unit/data/DataFixtures.h"

namespace bramble {
namespace {

using test::AddField;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// One field per kind that has a field class, in ordinal order.
std::vector<TFieldType> StorableKinds() {
  // Walks every ordinal up to kFieldTypeCount and keeps only kinds whose storage is not None, so
  // the order of fields in the test table follows the ordinal order.
  std::vector<TFieldType> kinds;
  for (int i = 0; i < kFieldTypeCount; ++i)
    if (StorageOf(*FieldTypeFromOrdinal(i)) != TFieldStorage::None)
      kinds.push_back(*FieldTypeFromOrdinal(i));
  return kinds;
}

// An extreme value of each storage, set through the field.
void SetExtreme(TField& f, int aVariant) {
  // Variant 0 picks the low end; any other value picks the high end. BuildAllKinds never passes -1
  // here, because its all-null record skips the setters.
  const bool lo = aVariant == 0;
  switch (f.Storage()) {
    case TFieldStorage::Int32: {
      // Int32 storage starts from the full 32-bit range, and the narrower kinds then shrink it.
      // ftByte and ftWord are unsigned, so their low end is 0 rather than a negative minimum.
      std::int64_t min = INT32_MIN, max = INT32_MAX;
      if (f.DataType() == TFieldType::ftSmallint) min = INT16_MIN, max = INT16_MAX;
      if (f.DataType() == TFieldType::ftShortint) min = INT8_MIN, max = INT8_MAX;
      if (f.DataType() == TFieldType::ftByte) min = 0, max = UINT8_MAX;
      if (f.DataType() == TFieldType::ftWord) min = 0, max = UINT16_MAX;
      return f.SetAsLargeInt(lo ? min : max);
    }
    case TFieldStorage::Int64:
      // ftLongWord lives in Int64 storage but only spans 0..UINT32_MAX. Every other Int64 kind is
      // pushed to the signed 64-bit limits.
      return f.DataType() == TFieldType::ftLongWord ? f.SetAsLargeInt(lo ? 0 : UINT32_MAX)
                                                    : f.SetAsLargeInt(lo ? INT64_MIN : INT64_MAX);
    case TFieldStorage::Boolean:
      return f.SetAsBoolean(!lo);
    case TFieldStorage::Double:
      // The low value, -0.1, has no exact binary form. The high value is the largest finite
      // double, so both test that all bits survive the stream.
      return f.SetAsFloat(lo ? -0.1 : 1.7976931348623157e308);
    case TFieldStorage::Extended:
      // 1/3 has a repeating binary fraction, and -1e4000 lies outside the double range. Dump
      // compares the raw bytes of both, so any narrowing would show up.
      return f.SetAsExtended(lo ? 1.0L / 3.0L : -1e4000L);
    case TFieldStorage::Currency:
      // FromScaled takes the raw scaled integer, so the low case is the most negative
      // representable amount and the high case is one smallest unit.
      return f.SetAsCurrency(TCurrency::FromScaled(lo ? INT64_MIN : 1));
    case TFieldStorage::Decimal:
      // A decimal is set from text: 30 integer digits plus 18 fraction digits, against a plain
      // zero.
      return f.SetAsString(lo ? "-123456789012345678901234567890.000000000000000001" : "0");
    case TFieldStorage::DateTime:
      return f.SetAsDateTime(TDateTime{lo ? kMinDateTimeMs : kMaxDateTimeMs});
    case TFieldStorage::Text:
      // The high case mixes non-ASCII letters, an embedded quote and a newline, so the text must
      // be stored byte for byte.
      return f.SetAsString(lo ? "" : "ação \"x\"\n");
    case TFieldStorage::Bytes:
      // The length argument 3 keeps the leading NUL byte, which a C-string constructor would cut
      // off.
      return f.SetAsBytes(lo ? std::string() : std::string("\0\xff\x01", 3));
    case TFieldStorage::DataSet: {
      // The low case leaves the nested table empty. The high case posts one nested record holding
      // "inner" in its only field.
      TDataSet& nested = *f.NestedDataSet();
      if (lo) return;
      nested.Append();
      nested.Fields(0)->SetAsString("inner");
      nested.Post();
      return;
    }
    case TFieldStorage::None:
      return;
  }
}

// Every storable kind; records: all extremes low, all null, all extremes high.
void BuildAllKinds(TFDMemTable& table) {
  table.SetName("T");
  for (TFieldType kind : StorableKinds()) {
    // Each field is named after its kind and given size 7. The round-trip test checks that size on
    // every loaded field.
    TField* f = AddField(table, std::string(FieldTypeName(kind)), kind, 7);
    if (kind == TFieldType::ftDataSet) AddField(*f->NestedDataSet(), "S", TFieldType::ftWideMemo);
  }
  // Each flag is set on a different field, so that every definition attribute has a non-default
  // value somewhere.
  table.Fields(1)->SetRequired(true);
  table.Fields(2)->SetReadOnly(true);
  table.Fields(3)->SetVisible(false);
  table.Fields(4)->SetOrigin("JSONArray");
  table.Open();
  // This produces three records: record 1 holds the low extremes, record 2 is appended with no
  // values and stays all null, and record 3 holds the high extremes.
  for (int variant : {0, -1, 1}) {
    table.Append();
    if (variant >= 0)
      for (int i = 0; i < table.FieldCount(); ++i) {
        TField& f = *table.Fields(i);
        // Field 2 is read-only, so the flag is lifted just for the setter and then restored, which
        // keeps the saved definition unchanged.
        const bool ro = f.ReadOnly();
        f.SetReadOnly(false);
        SetExtreme(f, variant);
        f.SetReadOnly(ro);
      }
    table.Post();
  }
}

// Renders every record as text, one line per record, so two tables can be compared with a single
// string equality. Nulls become <null>, and nested tables are dumped recursively inside brackets.
std::string Dump(TDataSet& t) {
  std::string out;
  for (t.First(); !t.Eof(); t.Next()) {
    for (int i = 0; i < t.FieldCount(); ++i) {
      TField& f = *t.Fields(i);
      out += f.IsNull() ? "<null>" : f.Storage() == TFieldStorage::DataSet ? "" : f.AsString();
      if (f.Storage() == TFieldStorage::DataSet)
        for (TDataSet* n = f.NestedDataSet(); n->RecNo() <= n->RecordCount() && !n->IsEmpty();) {
          out += "[" + Dump(*n) + "]";
          break;
        }
      if (f.Storage() == TFieldStorage::Extended && !f.IsNull()) {
        const long double v = f.AsExtended();
        // AsString may round an extended value, so its first ten raw bytes are appended too,
        // making differences in precision visible.
        out += "/" + std::string(reinterpret_cast<const char*>(&v), 10);
      }
      out += "|";
    }
    out += "\n";
  }
  return out;
}

TEST(BinaryStream, EveryKindRoundTripsWithNullsAndDefinitions) {
  TFDMemTable source;
  BuildAllKinds(source);
  const std::string bytes = source.SaveToBytes();

  TFDMemTable target;
  // This field exists only to show that loading discards whatever fields the target had before.
  AddField(target, "OLD", TFieldType::ftInteger);  // replaced by the stream's fields
  target.LoadFromBytes(bytes);
  ASSERT_TRUE(target.Active());
  ASSERT_EQ(target.FieldCount(), source.FieldCount());
  for (int i = 0; i < source.FieldCount(); ++i) {
    const TField& a = *source.Fields(i);
    const TField& b = *target.Fields(i);
    EXPECT_EQ(b.FieldName(), a.FieldName());
    EXPECT_EQ(b.DataType(), a.DataType());
    EXPECT_EQ(b.Size(), 7);
    EXPECT_EQ(b.Required(), a.Required());
    EXPECT_EQ(b.ReadOnly(), a.ReadOnly());
    EXPECT_EQ(b.Visible(), a.Visible());
    EXPECT_EQ(b.Origin(), a.Origin());
  }
  EXPECT_EQ(target.RecordCount(), 3);
  // After a load, the cursor sits on the first record.
  EXPECT_EQ(target.RecNo(), 1);
  EXPECT_EQ(Dump(target), Dump(source));
  // Record 3 holds the high extremes, and record 2 is the all-null one.
  target.SetRecNo(3);
  EXPECT_EQ(target.FieldByName("ftLargeint")->AsLargeInt(), INT64_MAX);
  EXPECT_EQ(target.FieldByName("ftCurrency")->AsCurrency().Scaled(), 1);
  target.SetRecNo(2);
  for (int i = 0; i < target.FieldCount(); ++i) EXPECT_TRUE(target.Fields(i)->IsNull()) << i;
  // Saving what was loaded gives the same bytes.
  EXPECT_EQ(target.SaveToBytes(), bytes);
}

TEST(BinaryStream, EmptyResultsAreValidStreams) {
  TFDMemTable none;
  none.Open();  // no fields, no records
  TFDMemTable loaded;
  loaded.LoadFromBytes(none.SaveToBytes());
  EXPECT_TRUE(loaded.Active());
  EXPECT_EQ(loaded.FieldCount(), 0);
  EXPECT_TRUE(loaded.IsEmpty());

  TFDMemTable noRows;
  AddField(noRows, "A", TFieldType::ftWideString, 10);
  noRows.Open();
  // A single stringstream is written and then read back. Its read position is still at the start,
  // so the load sees the whole stream.
  std::stringstream stream;
  noRows.SaveToStream(stream);
  loaded.LoadFromStream(stream);
  EXPECT_EQ(loaded.FieldCount(), 1);
  EXPECT_TRUE(loaded.IsEmpty());
  EXPECT_TRUE(loaded.Eof());
}

TEST(BinaryStream, SavingNeedsAnOpenTableAndPostsPendingChanges) {
  TFDMemTable t;
  TField* a = AddField(t, "A", TFieldType::ftInteger);
  // The table is not open yet, so there is nothing to save.
  EXPECT_THROW(t.SaveToBytes(), Exception);
  t.Open();
  t.Append();
  a->SetAsInteger(5);
  // The append is still pending at this point. The save posts it first, which leaves the table in
  // browse state with the value stored.
  const std::string bytes = t.SaveToBytes();
  EXPECT_EQ(t.State(), TDataSetState::dsBrowse);
  TFDMemTable u;
  u.LoadFromBytes(bytes);
  EXPECT_EQ(u.Fields(0)->AsInteger(), 5);
  std::stringstream s;
  // Only the binary format is accepted by SaveToStream here.
  EXPECT_THROW(t.SaveToStream(s, TFDStorageFormat::sfXML), Exception);
}

// A stream with one ftWideString field and one record "abc", for damaging.
std::string SmallStream() {
  TFDMemTable t;
  AddField(t, "NAME", TFieldType::ftWideString, 10);
  t.Open();
  t.Append();
  t.Fields(0)->SetAsString("abc");
  t.Post();
  return t.SaveToBytes();
}

// Overwrites four bytes at offset at, copying v exactly as it lies in memory.
void Put32(std::string& s, std::size_t at, std::uint32_t v) {
  std::memcpy(&s[at], &v, 4);
}

TEST(BinaryStream, DamagedStreamsAreRejectedAndLeaveTheTableClosedAndEmpty) {
  const std::string good = SmallStream();
  // Layout: magic 4, version 2, flags 2, field count 4 @8, kind 1 @12, name length 2 @13,
  // "NAME" @15, size 4 @19, flags 1 @23, origin length 2 @24, record count 8 @26,
  // bitmap 1 @34, value length 4 @35, "abc" @39.
  ASSERT_EQ(good.size(), 42u);
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", "", "truncated"});
  cases.push_back({"magic", "XRDS" + good.substr(4), "not a binary dataset stream"});
  std::string v = good;
  v[4] = 2;
  cases.push_back({"version", v, "unsupported version 2"});
  // Each cut ends the stream at or inside a different region: after the header, after the field
  // count, inside the size, inside the record count, inside the value length and inside the value.
  for (std::size_t cut : {8u, 12u, 20u, 30u, 36u, 41u})
    cases.push_back({"truncated", good.substr(0, cut), "Invalid binary dataset stream: "});
  cases.push_back({"trailing", good + "x", "unexpected bytes"});
  std::string fields = good;
  // The largest count trips the field limit itself. The later value of 1000 passes that limit but
  // is more than the remaining bytes could describe.
  Put32(fields, 8, 0xFFFFFFFFu);
  cases.push_back({"field count", fields, "too many fields"});
  Put32(fields, 8, 1000);
  cases.push_back({"field count vs size", fields, "field count exceeds the stream"});
  std::string kind = good;
  // Ordinal 52 names no kind. Ordinal 0 names a kind that has no storage.
  kind[12] = 52;
  cases.push_back({"kind", kind, "unknown field kind 52"});
  kind[12] = 0;
  cases.push_back({"kind without class", kind, "cannot be stored"});
  std::string rows = good;
  // Only the low four bytes of the eight-byte count are overwritten, which gives 4294967295
  // records for a stream of 42 bytes.
  Put32(rows, 26, 0xFFFFFFFFu);
  cases.push_back({"record count", rows, "record count exceeds the stream"});
  std::string length = good;
  Put32(length, 35, 0x7FFFFFFFu);
  cases.push_back({"value length", length, "truncated at value"});
  std::string stray = good;
  // With one field, only bit 0 of the null bitmap may be set. Setting bit 1 flags a field that
  // does not exist.
  stray[34] = 2;
  cases.push_back({"stray null flag", stray, "stray null flags"});
  std::string size = good;
  // Read back as a signed size, 0xFFFFFFFF is -1.
  Put32(size, 19, 0xFFFFFFFFu);
  cases.push_back({"negative size", size, "negative field size"});

  for (const Case& c : cases) {
    TFDMemTable t;
    // The table starts with a field and a definition, so the checks below prove that a failed load
    // removes both.
    AddField(t, "KEEP", TFieldType::ftInteger);
    t.FieldDefs().Add("KEEP", TFieldType::ftInteger);
    EXPECT_THAT([&] { t.LoadFromBytes(c.bytes); }, ThrowsMessage<Exception>(HasSubstr(c.message)))
        << c.what;
    EXPECT_FALSE(t.Active()) << c.what;
    EXPECT_EQ(t.FieldCount(), 0) << c.what;
    EXPECT_EQ(t.FieldDefs().Count(), 0) << c.what;
  }
}

TEST(BinaryStream, ValuesThatNoFieldCouldHoldAreRejected) {
  auto oneValue = [](TFieldType aKind, const std::string& aValue) {
    // The header is the magic followed by version 1 and zero flags, then a field count of 1.
    std::string s("BRDS\x01\x00\x00\x00", 8);
    s += std::string("\x01\x00\x00\x00", 4);
    s += static_cast<char>(aKind);
    // The field definition is a name length of 1, the name "X", a size of 0, flags of 0 and an
    // origin length of 0, which is ten bytes in all.
    s += std::string("\x01\x00X\x00\x00\x00\x00\x00\x00\x00", 10);
    // This is an eight-byte record count of 1, followed by a one-byte bitmap with no null bits
    // set.
    s += std::string("\x01\x00\x00\x00\x00\x00\x00\x00\x00", 9);  // one record, no nulls
    return s + aValue;
  };
  auto i64 = [](std::int64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); };
  // A decimal value is a four-byte length followed by its text. The value 3 matches both "1.5" and
  // "1e5".
  const std::string dec = std::string("\x03\x00\x00\x00", 4);
  TFDMemTable t;
  t.LoadFromBytes(oneValue(TFieldType::ftBCD, dec + "1.5"));
  EXPECT_EQ(t.Fields(0)->AsString(), "1.5");
  EXPECT_THROW(t.LoadFromBytes(oneValue(TFieldType::ftBCD, dec + "1e5")), Exception);
  EXPECT_THROW(t.LoadFromBytes(oneValue(TFieldType::ftBoolean, "\x02")), Exception);
  EXPECT_THROW(t.LoadFromBytes(oneValue(TFieldType::ftDateTime, i64(kMaxDateTimeMs + 1))),
               Exception);
  EXPECT_THROW(t.LoadFromBytes(oneValue(TFieldType::ftDate, i64(1))),
               Exception);  // a date with a time
  const std::int32_t big = 40000;
  // ftSmallint values take four bytes in the stream, and 40000 exceeds INT16_MAX.
  EXPECT_THROW(t.LoadFromBytes(oneValue(TFieldType::ftSmallint,
                                        std::string(reinterpret_cast<const char*>(&big), 4))),
               Exception);
  // The failed loads leave the table closed, even though the first load had opened it.
  EXPECT_FALSE(t.Active());
  t.LoadFromBytes(oneValue(TFieldType::ftDateTime, i64(kMaxDateTimeMs)));
  EXPECT_EQ(t.Fields(0)->AsString(), "9999-12-31 23:59:59.999");
}

TEST(BinaryStream, AllNullRecordsAreBoundedByTheStreamSize) {
  // Null flags cost a bit per cell in the stream but the cell's whole width in memory: records
  // of all-null fields are charged by what they take, not by what they cost in the stream.
  struct Case {
    TFieldType Kind;
    int Fields;
    std::uint64_t Rows;
    bool Loads;
  };
  const Case cases[] = {
      {TFieldType::ftExtended, 1, std::uint64_t{1} << 26, false},  // 64 MiB, 1.6 GiB in memory
      {TFieldType::ftInteger, 64, std::uint64_t{1} << 20, false},  // 8 MiB, 330 MiB in memory
      {TFieldType::ftExtended, 1, std::uint64_t{1} << 22, true},   // 4 MiB, 100 MiB in memory
  };
  for (const Case& c : cases) {
    std::string s("BRDS\x01\x00\x00\x00", 8);
    s += std::string(reinterpret_cast<const char*>(&c.Fields), 4);
    for (int i = 0; i < c.Fields; ++i) {
      s += static_cast<char>(c.Kind);
      s += std::string("\x01\x00N\x00\x00\x00\x00\x00\x00\x00", 10);
    }
    s += std::string(reinterpret_cast<const char*>(&c.Rows), 8);
    // Each record carries one bit per field, rounded up to whole bytes. For example, 64 fields
    // need 8 bytes per record, so 2^20 records take 8 MiB, while one field needs 1 byte, so 2^26
    // records take 64 MiB.
    const std::size_t flagBytes = (static_cast<std::size_t>(c.Fields) + 7) / 8;
    // With 64 fields every bit of every byte is set. With 1 field the mask is (1 << 1) - 1 = 1.
    const char allNull = c.Fields % 8 == 0 ? '\xff' : static_cast<char>((1 << c.Fields) - 1);
    s.append(c.Rows * flagBytes, allNull);
    TFDMemTable t;
    if (c.Loads) {
      t.LoadFromBytes(s);
      EXPECT_EQ(t.RecordCount(), static_cast<int>(c.Rows));
    } else {
      EXPECT_THAT([&] { t.LoadFromBytes(s); },
                  ThrowsMessage<Exception>(HasSubstr("more records than a dataset may hold")))
          << c.Rows << " records";
      EXPECT_FALSE(t.Active());
    }
  }
}

TEST(BinaryStream, NestingDepthIsBounded) {
  auto nestedStream = [](int aDepth) {
    std::string s("BRDS\x01\x00\x00\x00", 8);
    // Each level declares one ftDataSet field named N, whose definition is followed directly by
    // the next level's field count.
    for (int i = 0; i < aDepth; ++i) {
      s += std::string("\x01\x00\x00\x00", 4);
      s += static_cast<char>(TFieldType::ftDataSet);
      s += std::string("\x01\x00N\x00\x00\x00\x00\x00\x00\x00", 10);
    }
    s += std::string("\x01\x00\x00\x00", 4);
    s += static_cast<char>(TFieldType::ftInteger);
    s += std::string("\x01\x00I\x00\x00\x00\x00\x00\x00\x00", 10);
    // The innermost level holds one integer field. The eight trailing zero bytes are a record
    // count of zero, so no values follow.
    return s + std::string(8, '\0');
  };
  TFDMemTable t;
  // A depth of exactly kMaxStreamNesting loads, and one level more is refused.
  t.LoadFromBytes(nestedStream(kMaxStreamNesting));
  EXPECT_TRUE(t.Active());
  EXPECT_THAT([&] { t.LoadFromBytes(nestedStream(kMaxStreamNesting + 1)); },
              ThrowsMessage<Exception>(HasSubstr("nested datasets too deep")));
}

}  // namespace
}  // namespace bramble

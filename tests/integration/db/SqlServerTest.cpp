// The SQL Server driver's real FreeTDS path against the TDS responder: every mapped column type
// with its kind, size and extreme values (and NULL) through TFDQuery, the binary stream and the
// JSON records text; errors of statements and of logins.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/core/Exception.h"
#include "platform/data/BinaryStream.h"
#include "platform/data/connection/FDQuery.h"
#include "shared/convert/Converter.h"
#include "tests/integration/db/DbTestSupport.h"
#include "tests/integration/db/FieldText.h"
#include "tests/integration/tds/TdsResponder.h"

namespace bramble::dbtest {
namespace {

using tdstest::ColumnDef;
using tdstest::kMaxLength;
using tdstest::Reply;
using tdstest::SqlKind;
using tdstest::SqlType;
using tdstest::TdsResponder;
using tdstest::Value;
using ::testing::HasSubstr;
using enum TFieldType;

// The fixture's responder is built with this user and kPassword, so a ResponderConnection with the
// default password logs in. The refused-login checks expect this name inside "Login failed for
// user 'tester'."
constexpr const char* kUser = "tester";
// The password holds letters outside ASCII, so every successful login in these tests also sends
// such a password through the driver's login path.
constexpr const char* kPassword = "Pässwörd";

// A connection to the responder through the SQL Server driver link.
class ResponderConnection {
 public:
  // Registers the link with the connection before naming the driver "MSSQL". The login prompt is
  // off, so the credentials come only from Params. The port comes from the responder, so each test
  // talks only to its own responder. Passing any password other than kPassword gives a connection
  // whose Open is refused.
  explicit ResponderConnection(const TdsResponder& responder, const char* password = kPassword) {
    connection_.AddDriverLink(&link_);
    connection_.SetDriverName("MSSQL");
    connection_.SetLoginPrompt(false);
    connection_.Params().SetValue("Server", "127.0.0.1");
    connection_.Params().SetValue("Port", std::to_string(responder.Port()));
    connection_.Params().SetDatabase("testdb");
    connection_.Params().SetUserName(kUser);
    connection_.Params().SetPassword(password);
  }
  // operator-> and get() return the same connection. Queries built on get() must not outlive this
  // object.
  TFDConnection* operator->() { return &connection_; }
  TFDConnection* get() { return &connection_; }

 private:
  // Declared before connection_, so the link is constructed first and destroyed after the
  // connection that holds a pointer to it.
  TFDPhysMSSQLDriverLink link_;
  TFDConnection connection_;
};

// Returns what() of an Exception the callable throws, or "(no error)" when it returns normally.
// Other exception types pass through to the test. Callers compare the result with an exact
// message, a substring, or append it to collected values.
std::string Error(const std::function<void()>& run) {
  try {
    run();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(no error)";
}

// Builds a hex literal in SQL Server form: "0x", then bytes 00 to ff in ascending order in
// lowercase, repeated `times` times. For times 1 that is 512 digits (514 characters). For 300 it
// is 76800 bytes, enough to need a max-length column. b >> 4 picks the high nibble and b & 15 the
// low one.
std::string EveryByte(int times) {
  std::string hex = "0x";
  static const char* kHex = "0123456789abcdef";
  for (int t = 0; t < times; ++t)
    for (int b = 0; b < 256; ++b) {
      hex += kHex[b >> 4];
      hex += kHex[b & 15];
    }
  return hex;
}

// Concatenates `piece` `times` times; zero gives the empty string.
std::string Repeat(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// One column of the type table: the values the two rows hold (as SQL Server prints them),
// the field kind and size it maps to, and FieldText of the fetched values. `json` is what the
// records text carries where it differs: its numbers keep 15 significant digits and its times
// whole seconds; "error: …" is the error reading it back raises.
struct TypeColumn {
  // The column name. The JSON test also builds its scripted statement as "SELECT " followed by it,
  // so names must be unique.
  std::string name;
  // Kind plus the extra numbers the entries give (for example a length of 10 for char, or 0, 38,
  // 10 for decimal). The not-null test copies an entry and clears its nullable flag.
  SqlType type;
  // Value texts the responder sends for the first and second rows. The third row of each test is
  // NULL.
  std::string high, low;
  TFieldType kind;
  // Expected Size() of the field. It is 0 for every numeric, date, memo and blob kind here, a
  // character count for wide strings, and 10 for the decimal's scale.
  int size;
  std::string highText, lowText;
  // When set, replaces highText/lowText in the JSON round trip. A first text that starts with
  // "error: " expects that message instead of rows.
  std::optional<std::pair<std::string, std::string>> json = std::nullopt;
};

// Builds a fresh table on each call, so a test may change its copy (as the not-null test does)
// without touching the others. The padded entries show the rules. c_binary(4) fills "00ff" out
// with zero bytes to 00ff0000, and its empty value gives eight zeros. c_char(10) pads "Ação €" (6
// characters) with four spaces. The datetimeoffset sizes equal the text lengths: 10 for the date,
// 1 space, 16 for time with seven digits, 1 space, 6 for the offset, totalling 34. Without the
// fraction it is 26.
std::vector<TypeColumn> TypeColumns() {
  const std::string bytes = EveryByte(1), longBytes = EveryByte(300);
  const std::string longText = Repeat("Ação 😀 ", 12000);
  return {
      {"c_tinyint", {SqlKind::TinyInt}, "255", "0", ftSmallint, 0, "255", "0"},
      {"c_smallint", {SqlKind::SmallInt}, "32767", "-32768", ftSmallint, 0, "32767", "-32768"},
      {"c_int",
       {SqlKind::Int},
       "2147483647",
       "-2147483648",
       ftInteger,
       0,
       "2147483647",
       "-2147483648"},
      {"c_bigint",
       {SqlKind::BigInt},
       "9223372036854775807",
       "-9223372036854775808",
       ftLargeint,
       0,
       "9223372036854775807",
       "-9223372036854775808"},
      {"c_bit", {SqlKind::Bit}, "1", "0", ftBoolean, 0, "true", "false"},
      {"c_real",
       {SqlKind::Real},
       "3.4028235e+38",
       "-1.1754944e-38",
       ftSingle,
       0,
       "3.4028235e+38",
       "-1.1754944e-38"},
      {"c_float",
       {SqlKind::Float},
       "1.7976931348623157e+308",
       "-2.2250738585072014e-308",
       ftFloat,
       0,
       "1.7976931348623157e+308",
       "-2.2250738585072014e-308",
       std::pair{"1.79769313486231e+308", "-2.2250738585072e-308"}},
      {"c_smallmoney",
       {SqlKind::SmallMoney},
       "214748.3647",
       "-214748.3648",
       ftCurrency,
       0,
       "214748.3647",
       "-214748.3648"},
      {"c_money",
       {SqlKind::Money},
       "922337203685477.5807",
       "-922337203685477.5808",
       ftCurrency,
       0,
       "922337203685477.5807",
       "-922337203685477.5808"},
      {"c_decimal",
       {SqlKind::Decimal, 0, 38, 10},
       "9999999999999999999999999999.9999999999",
       "-0.0000000001",
       ftFMTBcd,
       10,
       "9999999999999999999999999999.9999999999",
       "-0.0000000001",
       std::pair{"9999999999999999583119736832", "-0.0000000001"}},
      {"c_numeric",
       {SqlKind::Numeric, 0, 18, 0},
       "999999999999999999",
       "-999999999999999999",
       ftFMTBcd,
       0,
       "999999999999999999",
       "-999999999999999999",
       std::pair{"1000000000000000000", "-1000000000000000000"}},
      {"c_smalldatetime",
       {SqlKind::SmallDateTime},
       "2079-06-06 23:59:00",
       "1900-01-01 00:00:00",
       ftDateTime,
       0,
       "2079-06-06 23:59:00",
       "1900-01-01 00:00:00"},
      {"c_datetime",
       {SqlKind::DateTime},
       "9999-12-31 23:59:59.997",
       "1753-01-01 00:00:00.003",
       ftDateTime,
       0,
       "9999-12-31 23:59:59.997",
       "1753-01-01 00:00:00.003"},
      {"c_date",
       {SqlKind::Date},
       "9999-12-31",
       "0001-01-01",
       ftDate,
       0,
       "9999-12-31",
       "0001-01-01"},
      {"c_time",
       {SqlKind::Time, 0, 0, 7},
       "23:59:59.9999999",
       "00:00:00.0010000",
       ftTime,
       0,
       "23:59:59.999",
       "00:00:00.001",
       std::pair{"23:59:59", "00:00:00"}},
      {"c_time0",
       {SqlKind::Time, 0, 0, 0},
       "23:59:59",
       "00:00:00",
       ftTime,
       0,
       "23:59:59",
       "00:00:00"},
      {"c_datetime2",
       {SqlKind::DateTime2, 0, 0, 7},
       "9999-12-31 23:59:59.9999999",
       "0001-01-01 00:00:00.0000000",
       ftDateTime,
       0,
       "9999-12-31 23:59:59.999",
       "0001-01-01 00:00:00"},
      {"c_datetime2_3",
       {SqlKind::DateTime2, 0, 0, 3},
       "2024-02-29 12:34:56.789",
       "1899-12-30 00:00:00.001",
       ftDateTime,
       0,
       "2024-02-29 12:34:56.789",
       "1899-12-30 00:00:00.001"},
      {"c_datetimeoffset",
       {SqlKind::DateTimeOffset, 0, 0, 7},
       "9999-12-31 23:59:59.9999999 +14:00",
       "0001-01-01 00:00:00.0000000 -14:00",
       ftWideString,
       34,
       "9999-12-31 23:59:59.9999999 +14:00",
       "0001-01-01 00:00:00.0000000 -14:00"},
      {"c_datetimeoffset0",
       {SqlKind::DateTimeOffset, 0, 0, 0},
       "2024-02-29 10:00:00 -03:30",
       "2024-03-01 00:00:00 +00:00",
       ftWideString,
       26,
       "2024-02-29 10:00:00 -03:30",
       "2024-03-01 00:00:00 +00:00"},
      {"c_char", {SqlKind::Char, 10}, "Ação €", "", ftWideString, 10, "Ação €    ", "          "},
      {"c_varchar",
       {SqlKind::VarChar, 8000},
       "Situação é ÿ",
       "",
       ftWideString,
       8000,
       "Situação é ÿ",
       ""},
      {"c_nchar", {SqlKind::NChar, 4}, "日本😀", "", ftWideString, 4, "日本😀", "    "},
      {"c_nvarchar",
       {SqlKind::NVarChar, 4000},
       "Ação ✓ 日本 😀",
       "",
       ftWideString,
       4000,
       "Ação ✓ 日本 😀",
       ""},
      {"c_varchar_max",
       {SqlKind::VarChar, kMaxLength},
       Repeat("Ação ", 20000),
       "",
       ftWideMemo,
       0,
       Repeat("Ação ", 20000),
       ""},
      {"c_nvarchar_max",
       {SqlKind::NVarChar, kMaxLength},
       longText,
       "",
       ftWideMemo,
       0,
       longText,
       ""},
      {"c_text", {SqlKind::Text}, "Ação é", "", ftWideMemo, 0, "Ação é", ""},
      {"c_ntext", {SqlKind::NText}, "日本 😀", "", ftWideMemo, 0, "日本 😀", ""},
      {"c_xml", {SqlKind::Xml}, "<a>Ação 😀</a>", "<b/>", ftWideMemo, 0, "<a>Ação 😀</a>", "<b/>"},
      {"c_binary", {SqlKind::Binary, 4}, "0x00ff", "0x", ftBlob, 0, "00ff0000", "00000000"},
      {"c_varbinary", {SqlKind::VarBinary, 8000}, bytes, "0x", ftBlob, 0, bytes.substr(2), ""},
      {"c_varbinary_max",
       {SqlKind::VarBinary, kMaxLength},
       longBytes,
       "0x",
       ftBlob,
       0,
       longBytes.substr(2),
       ""},
      {"c_image", {SqlKind::Image}, bytes, "0x", ftBlob, 0, bytes.substr(2), ""},
      {"c_guid",
       {SqlKind::UniqueIdentifier},
       "6F9619FF-8B86-D011-B42D-00C04FC964FF",
       "00000000-0000-0000-0000-000000000000",
       ftWideString,
       36,
       "6F9619FF-8B86-D011-B42D-00C04FC964FF",
       "00000000-0000-0000-0000-000000000000"},
  };
}

// Each test gets its own responder; replies are scripted per SQL text before the connection
// queries them.
class SqlServerTest : public ::testing::Test {
 protected:
  TdsResponder responder_{kUser, kPassword};
};

// One query with every column and three rows (high values, low values, all NULL). Checks the field
// mapping, then the binary stream round trip.
TEST_F(SqlServerTest, FetchesEveryMappedTypeWithItsKindSizeAndValue) {
  std::vector<TypeColumn> columns = TypeColumns();
  std::vector<ColumnDef> defs;
  std::vector<Value> high, low, nulls;
  for (const auto& c : columns) {
    defs.push_back({c.name, c.type});
    high.push_back(c.high);
    low.push_back(c.low);
    nulls.push_back(std::nullopt);
  }
  // Each row vector lines up with defs: element i of high, low and nulls is the value of column i.
  responder_.Script("SELECT * FROM types", Reply().Rows(defs, {high, low, nulls}));
  ResponderConnection c(responder_);
  TFDQuery q(c.get());
  q.Open("SELECT * FROM types");
  // Stops at once on a count mismatch, since the loop below indexes fields by the table's
  // positions.
  ASSERT_EQ(q.FieldCount(), static_cast<int>(columns.size()));
  ASSERT_EQ(q.RecordCount(), 3);
  for (size_t i = 0; i < columns.size(); ++i) {
    const TypeColumn& col = columns[i];
    SCOPED_TRACE(col.name);
    TField* field = q.Fields(static_cast<int>(i));
    EXPECT_EQ(field->FieldName(), col.name);
    EXPECT_EQ(FieldTypeName(field->DataType()), FieldTypeName(col.kind));
    EXPECT_EQ(field->Size(), col.size);
    // Each column walks all three rows again from First, because the previous column left the
    // cursor on the last row.
    q.First();
    EXPECT_EQ(FieldText(*field), col.highText);
    q.Next();
    EXPECT_EQ(FieldText(*field), col.lowText);
    q.Next();
    EXPECT_TRUE(field->IsNull());
  }
  // The binary stream carries every value exactly.
  std::string stream;
  // Saves the whole query, all three rows, into one binary text and loads it into an empty memory
  // table. Type, size, nullness and text must then match field by field.
  SaveDataSetBinary(q, stream);
  TFDMemTable copy;
  LoadDataSetBinary(copy, stream);
  ASSERT_EQ(copy.FieldCount(), q.FieldCount());
  ASSERT_EQ(copy.RecordCount(), 3);
  for (int i = 0; i < q.FieldCount(); ++i) {
    TField* original = q.Fields(i);
    TField* loaded = copy.Fields(i);
    SCOPED_TRACE(original->FieldName());
    EXPECT_EQ(loaded->DataType(), original->DataType());
    EXPECT_EQ(loaded->Size(), original->Size());
    q.First();
    copy.First();
    // The comma expression moves both datasets to their next row together after each comparison.
    for (int row = 0; row < 3; ++row, q.Next(), copy.Next()) {
      EXPECT_EQ(loaded->IsNull(), original->IsNull());
      // EXPECT_TRUE instead of EXPECT_EQ keeps a failure from printing the long memo and blob
      // texts in full.
      EXPECT_TRUE(FieldText(*loaded) == FieldText(*original)) << "row " << row;
    }
  }
}

// Each column on its own, so that a value the records text cannot carry fails only its column.
TEST_F(SqlServerTest, EveryMappedTypeTravelsThroughTheJsonRecordsText) {
  const std::vector<TypeColumn> columns = TypeColumns();
  // Scripts one statement per column, so each column's reply holds just that column and its three
  // rows.
  for (const TypeColumn& c : columns)
    responder_.Script("SELECT " + c.name,
                      Reply().Rows({{c.name, c.type}}, {{c.high}, {c.low}, {std::nullopt}}));
  // One connection serves every column's query in turn.
  ResponderConnection connection(responder_);
  for (const TypeColumn& c : columns) {
    SCOPED_TRACE(c.name);
    TFDQuery q(connection.get());
    q.Open("SELECT " + c.name);
    // The JSON-specific texts when the entry has them, otherwise the same texts TFDQuery produced.
    auto [high, low] = c.json.value_or(std::pair{c.highText, c.lowText});
    TFDMemTable copy;
    // Fields text first builds the copy's columns, then the records text appends the rows into
    // them. An Exception from any step ends in `error`, and the loop checks it.
    std::string error = Error([&] {
      TConverter::New()
          ->FromJson(TConverter::New()->FromDataSet(&q)->FieldsToText())
          ->BuildFields(&copy);
      TConverter::New()
          ->FromJson(TConverter::New()->FromDataSet(&q)->RecordsToText())
          ->AppendToDataSet(&copy);
    });
    // Seven is the length of "error: ". The rest is the message the raised error must contain.
    if (high.starts_with("error: ")) {
      EXPECT_THAT(error, HasSubstr(high.substr(7)));
      continue;
    }
    // Asserted, so a failed conversion does not go on to read fields from an empty copy.
    ASSERT_EQ(error, "(no error)");
    TField* field = copy.Fields(0);
    EXPECT_EQ(FieldTypeName(field->DataType()), FieldTypeName(c.kind));
    EXPECT_EQ(field->Size(), c.size);
    ASSERT_EQ(copy.RecordCount(), 3);
    copy.First();
    EXPECT_EQ(FieldText(*field), high);
    copy.Next();
    EXPECT_EQ(FieldText(*field), low);
    copy.Next();
    EXPECT_TRUE(field->IsNull());
  }
}

// Integer, bit, float, money and datetime columns declared NOT NULL travel in their fixed-size
// forms, which db-lib describes apart from the nullable ones.
TEST_F(SqlServerTest, NotNullColumnsArriveRequiredWithTheirValues) {
  std::vector<TypeColumn> columns;
  std::vector<ColumnDef> defs;
  std::vector<Value> high, low;
  for (TypeColumn c : TypeColumns()) {
    // Keeps the kinds that compare no greater than DateTime, except decimal and numeric. In this
    // table that is the first thirteen columns less two.
    if (c.type.kind > SqlKind::DateTime || c.type.kind == SqlKind::Decimal ||
        c.type.kind == SqlKind::Numeric)
      continue;
    // Changes only this copy; the table returned by TypeColumns is not shared.
    c.type.nullable = false;
    defs.push_back({c.name, c.type});
    high.push_back(c.high);
    low.push_back(c.low);
    columns.push_back(c);
  }
  // Fails if a change to the table or to SqlKind's order alters which columns the filter keeps.
  ASSERT_EQ(columns.size(), 11u);
  // Only two rows: NOT NULL columns have no NULL row.
  responder_.Script("SELECT fixed", Reply().Rows(defs, {high, low}));
  ResponderConnection c(responder_);
  TFDQuery q(c.get());
  q.Open("SELECT fixed");
  ASSERT_EQ(q.RecordCount(), 2);
  for (size_t i = 0; i < columns.size(); ++i) {
    SCOPED_TRACE(columns[i].name);
    TField* field = q.Fields(static_cast<int>(i));
    EXPECT_EQ(FieldTypeName(field->DataType()), FieldTypeName(columns[i].kind));
    EXPECT_TRUE(field->Required());
    q.First();
    EXPECT_EQ(FieldText(*field), columns[i].highText);
    q.Next();
    EXPECT_EQ(FieldText(*field), columns[i].lowText);
  }
}

// The query keeps the first result set; the rest of the batch is read, so the session goes on.
TEST_F(SqlServerTest, SeveralResultSetsInOneBatchOpenTheFirst) {
  // First result set: one nvarchar column with two rows. Done(3) ends it, and a second result set
  // follows in the same reply.
  responder_.Script("several", Reply()
                                   .Rows({{"a", {SqlKind::NVarChar, 10}}}, {{"x"}, {"y"}})
                                   .Done(3)
                                   .Rows({{"b", {SqlKind::Int}}}, {{"1"}}));
  responder_.Script("SELECT 2", Reply().Rows({{"n", {SqlKind::Int}}}, {{"2"}}));
  ResponderConnection c(responder_);
  TFDQuery q(c.get());
  q.Open("several");
  ASSERT_EQ(q.FieldCount(), 1);
  EXPECT_EQ(q.Fields(0)->FieldName(), "a");
  ASSERT_EQ(q.RecordCount(), 2);
  q.Last();
  EXPECT_EQ(q.Fields(0)->AsString(), "y");
  // Running the same batch without a query, then a plain SELECT, checks the session is still in
  // step after both.
  c->ExecSQL("several");
  q.Open("SELECT 2");
  EXPECT_EQ(q.Fields(0)->AsInteger(), 2);
  // Zero attentions shows the later result sets were consumed by reading, with no cancel sent.
  EXPECT_EQ(responder_.Attentions(), 0);
}

// A failing statement raises the server's message, wherever in the batch it fails; what the
// server still had to send is cancelled, so the session runs the next command.
TEST_F(SqlServerTest, AFailingStatementRaisesTheServersMessageAndTheSessionGoesOn) {
  const std::vector<ColumnDef> number{{"n", {SqlKind::Int}}};
  // The statement each case runs after its failure to prove the session still answers.
  responder_.Script("SELECT 2", Reply().Rows(number, {{"2"}}));
  responder_.Script("first fails",
                    Reply().Error(8134, "Divide by zero error encountered.").Rows(number, {{"1"}}));
  responder_.Script("second fails", Reply()
                                        .Rows(number, {{"1"}})
                                        .Error(2627, "Violation of PRIMARY KEY constraint 'pk'.")
                                        .Rows(number, {{"3"}}));
  responder_.Script("fails after rows",
                    Reply()
                        .RowsThenError(number, {{"1"}, {"2"}}, 8115,
                                       "Arithmetic overflow error converting to data type int.")
                        .Rows(number, {{"4"}}));
  ResponderConnection c(responder_);
  TFDQuery q(c.get());
  // "SELEC 1" has no script of its own, and the test expects a syntax error for it.
  for (auto [sql, message] :
       {std::pair{"first fails", "Divide by zero error encountered."},
        std::pair{"second fails", "Violation of PRIMARY KEY constraint 'pk'."},
        std::pair{"fails after rows", "Arithmetic overflow error converting to data type int."},
        std::pair{"SELEC 1", "Incorrect syntax near 'SELEC 1'."}}) {
    SCOPED_TRACE(sql);
    // The failure must surface both through a query and through ExecSQL, and must leave the query
    // closed.
    EXPECT_EQ(Error([&, sql = sql] { q.Open(sql); }), message);
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(Error([&, sql = sql] { c->ExecSQL(sql); }), message);
    q.Open("SELECT 2");
    EXPECT_EQ(q.Fields(0)->AsInteger(), 2);
    q.Close();
  }
  // the driver's own error in the middle of the rows (a value it cannot read)
  responder_.Script(
      "variant",
      Reply().Rows({{"c_variant", {SqlKind::Variant}}}, {{"int:1"}, {"x"}}).Rows(number, {{"5"}}));
  // Unlike the server errors above, this one comes from the driver while it reads the second row.
  EXPECT_EQ(Error([&] { q.Open("variant"); }),
            "column c_variant: the client library cannot tell the type of a sql_variant value; "
            "convert the column to a definite type");
  q.Open("SELECT 2");
  EXPECT_EQ(q.Fields(0)->AsInteger(), 2);
  // Here the unread rest of the reply was cancelled, so at least one attention reached the
  // responder, unlike the batch test that expects none.
  EXPECT_GT(responder_.Attentions(), 0);  // the rest was cancelled, not left pending
}

// A server that sends messages without end: the error keeps their first 64 KiB and says the
// rest was cut; the session still runs the next command.
TEST_F(SqlServerTest, AnEndlessStreamOfMessagesIsCutAndTheSessionGoesOn) {
  const std::vector<ColumnDef> number{{"n", {SqlKind::Int}}};
  responder_.Script("SELECT 2", Reply().Rows(number, {{"2"}}));
  // Every message is this same 200-character text, so the start of the error shows messages joined
  // by newlines.
  const std::string line(200, 'm');
  responder_.Script("flood", Reply().Errors(2000, 50000, line));
  ResponderConnection c(responder_);
  const std::string error = Error([&] { c->ExecSQL("flood"); });
  EXPECT_THAT(error, ::testing::StartsWith(line + "\n" + line));
  EXPECT_THAT(error, ::testing::EndsWith("\n(further messages cut)"));
  // 64 KiB of messages plus a little room for the trailing "\n(further messages cut)" note.
  EXPECT_LE(error.size(), 64 * 1024 + 64);
  TFDQuery q(c.get());
  q.Open("SELECT 2");
  EXPECT_EQ(q.Fields(0)->AsInteger(), 2);
}

TEST_F(SqlServerTest, ARefusedLoginRaisesTheServersMessage) {
  // Same user, wrong password; the second connection on the same responder shows the refusal left
  // it able to log in.
  ResponderConnection wrong(responder_, "wrong password");
  EXPECT_THAT(Error([&] { wrong->Open(); }), HasSubstr("Login failed for user 'tester'."));
  EXPECT_FALSE(wrong->Connected());
  ResponderConnection right(responder_);
  right->Open();
  EXPECT_TRUE(right->Connected());
}

// Text arrives as UTF-8 whatever character set the parameters name, and the SQL text reaches
// the server intact.
TEST_F(SqlServerTest, TextIsUtf8WhateverTheCharacterSet) {
  responder_.Script("SELECT 'Situação ✓'",
                    Reply().Rows({{"Situação", {SqlKind::VarChar, 20}}, {"n", {SqlKind::NChar, 6}}},
                                 {{"Ação é €", "日本 😀"}}));
  // The same query runs under each character set value, and every value must give the same UTF-8
  // texts and sizes.
  for (const char* set : {"", "WIN1252", "ISO-8859-1"}) {
    SCOPED_TRACE(set);
    ResponderConnection c(responder_);
    c->Params().SetValue("CharacterSet", set);
    TFDQuery q(c.get());
    q.Open("SELECT 'Situação ✓'");
    EXPECT_EQ(q.Fields(0)->FieldName(), "Situação");
    EXPECT_EQ(q.Fields(0)->AsString(), "Ação é €");
    // Size is the declared length, not the byte or character count of the value.
    EXPECT_EQ(q.Fields(0)->Size(), 20);
    // nchar(6) pads with one space: 日, 本, space and 😀 fill five of the six places, the emoji
    // counting as two, as the c_nchar entry also shows.
    EXPECT_EQ(q.Fields(1)->AsString(), "日本 😀 ");
    EXPECT_EQ(q.Fields(1)->Size(), 6);
  }
}

// Connections on many threads at once, half of them refused: each sees its own rows and its
// own errors.
TEST_F(SqlServerTest, ConnectionsOnManyThreadsAtOnce) {
  // Each thread t has its own scripted statement "SELECT t" answering its own digit.
  constexpr int kThreads = 8;
  for (int t = 0; t < kThreads; ++t)
    responder_.Script("SELECT " + std::to_string(t),
                      Reply().Rows({{"n", {SqlKind::Int}}}, {{std::to_string(t)}}));
  // Sized before the threads start; each thread writes only its own slot, so no lock is needed.
  std::vector<std::string> results(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Odd-numbered threads log in with a wrong password.
      ResponderConnection c(responder_, t % 2 ? "wrong" : kPassword);
      std::string values;
      // Creating the query and all five rounds run inside Error, so a refused login ends the
      // thread's rounds and is recorded after any values.
      std::string error = Error([&] {
        TFDQuery q(c.get());
        for (int round = 0; round < 5; ++round) {
          q.Open("SELECT " + std::to_string(t));
          values += q.Fields(0)->AsString();
          q.Close();
        }
      });
      results[t] = values + error;
    });
  }
  // All threads are joined before results is read.
  for (auto& thread : threads) thread.join();
  // An even thread must show its digit five times and no error; thread 4, for example, gives
  // "44444(no error)". An odd thread must report the refused login.
  for (int t = 0; t < kThreads; ++t) {
    if (t % 2)
      EXPECT_THAT(results[t], HasSubstr("Login failed for user 'tester'.")) << t;
    else
      EXPECT_EQ(results[t], std::string(5, static_cast<char>('0' + t)) + "(no error)");
  }
}

}  // namespace
}  // namespace bramble::dbtest

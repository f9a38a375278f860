// The drivers that take SQL as a C string refuse a text with a NUL character in it, instead
// of running the part before it alone (PostgreSQL) or making no progress past it (SQLite).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core/Exception.h"
#include "platform/data/connection/FDQuery.h"
#include "tests/integration/db/DbTestSupport.h"

namespace bramble::dbtest {
namespace {

using ::testing::HasSubstr;

class NulInSqlTest : public ::testing::TestWithParam<Server> {};

TEST_P(NulInSqlTest, IsRefusedAndTheSessionStaysUsable) {
  TestConnection c(GetParam());
  REQUIRE_SERVER(c, GetParam());
  const std::string table = UniqueName("wt_request_nul");
  ExecDdl(*c, "CREATE TABLE " + table + " (id INTEGER)");
  const std::string sql = "INSERT INTO " + table + " VALUES (1)" + std::string(1, '\0') + "; SELECT 1";
  try {
    c->ExecSQL(sql);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_THAT(e.what(), HasSubstr("NUL"));
  }
  TFDQuery q(c.get());
  q.SQL().SetText("SELECT COUNT(*) FROM " + table);
  q.Open();
  EXPECT_EQ(q.Fields(0)->AsLargeInt(), 0);  // nothing before the NUL ran either
  q.Close();
  ExecDdl(*c, "DROP TABLE " + table);
}

INSTANTIATE_TEST_SUITE_P(Servers, NulInSqlTest, ::testing::Values(kSQLite, kPG),
                         [](const auto& info) { return info.param.kind; });

}  // namespace
}  // namespace bramble::dbtest

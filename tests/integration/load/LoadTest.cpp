// 32 clients at once for a few seconds against "/select" and "/exec" on SQLite and PostgreSQL
// through a Bramble_srv process: no wrong or lost answer, no failure but the busy refusal,
// memory flat after warm-up, no threads or open files left behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>

#include "tests/integration/db/DbTestSupport.h"
#include "tests/integration/load/LoadRun.h"

namespace bramble::loadtest {
namespace {

TEST(Load, ThirtyTwoClientsGetTheirOwnAnswersAndTheServerStaysFlat) {
  LoadOptions options;
  const std::string file = "/tmp/" + dbtest::UniqueName("bramble_load") + ".sqlite";
  options.targets.push_back(SQLiteTarget(file));
  const Target pg = PostgresTargetFromEnvironment();
  if (pg.params.empty()) {
    if (dbtest::ServersRequired()) FAIL() << "BRAMBLE_PG_* not set although BRAMBLE_DB_REQUIRED=1";
  } else {
    options.targets.push_back(pg);
  }
  options.clients = 32;
  options.warmUp = std::chrono::seconds(4);
  options.duration = std::chrono::seconds(10);

  ServerProcess server(BRAMBLE_SRV_PATH, kLoadServerSettings);
  ASSERT_TRUE(server.Ready());
  const LoadFigures figures = RunLoad(server, options);
  std::remove(file.c_str());
  std::cout << Describe(options, figures);

  ASSERT_FALSE(figures.setupFailed) << Describe(options, figures);
  EXPECT_TRUE(server.Alive());
  for (std::size_t t = 0; t < figures.targets.size(); ++t) {
    SCOPED_TRACE(options.targets[t].name);
    const TargetFigures& f = figures.targets[t];
    EXPECT_GT(f.selects, 0);
    EXPECT_GT(f.inserts, 0);
    EXPECT_EQ(f.wrong, 0);
    EXPECT_EQ(f.databaseErrors, 0);
    EXPECT_EQ(f.lost, 0);
    EXPECT_EQ(f.unexpected, 0);
  }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // (a sanitizer keeps freed memory in quarantine or shadow, so its build's RSS says nothing)
  EXPECT_LE(figures.rssMaxKiB, figures.RssReferenceKiB() * 11 / 10);
#endif
  EXPECT_LE(figures.after.threads, figures.baseline.threads);
  EXPECT_LE(figures.after.fds, figures.baseline.fds);
}

}  // namespace
}  // namespace bramble::loadtest

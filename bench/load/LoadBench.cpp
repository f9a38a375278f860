// 32 clients for 60 s (after 10 s of warm-up) against "/select" and "/exec" on SQLite and
// PostgreSQL through a Bramble_srv process of its own; prints what was answered, what was
// wrong or lost, and the server's memory, threads and open files. Exit status 1 on any wrong
// or lost answer.
//   eval "$(scripts/dbservers env)"; build/release/bench/bench_load [seconds] [warm-up seconds]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "tests/integration/load/LoadRun.h"

int main(int argc, char** argv) {
  using namespace bramble::loadtest;
  LoadOptions options;
  options.duration = std::chrono::seconds(argc > 1 ? std::atoi(argv[1]) : 60);
  options.warmUp = std::chrono::seconds(argc > 2 ? std::atoi(argv[2]) : 10);
  const std::string file = "/tmp/bramble-bench-load-" + std::to_string(::getpid()) + ".sqlite";
  options.targets.push_back(SQLiteTarget(file));
  const Target pg = PostgresTargetFromEnvironment();
  if (pg.params.empty())
    std::cerr << "BRAMBLE_PG_* not set: SQLite only\n";
  else
    options.targets.push_back(pg);

  ServerProcess server(BRAMBLE_SRV_PATH, kLoadServerSettings);
  if (!server.Ready()) {
    std::cerr << "the server did not start\n";
    return 1;
  }
  const LoadFigures figures = RunLoad(server, options);
  std::remove(file.c_str());
  std::cout << Describe(options, figures);
  bool bad = figures.setupFailed || !server.Alive();
  for (const TargetFigures& f : figures.targets)
    bad = bad || f.wrong != 0 || f.databaseErrors != 0 || f.lost != 0 || f.unexpected != 0;
  return bad ? 1 : 0;
}

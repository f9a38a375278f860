#pragma once
// The query server program, run from a private folder with the pool settings a test chooses,
// and the requests the pool tests send it; private database servers that a test may restart.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/integration/db/DbTestSupport.h"
#include "tests/integration/http/HttpTestClient.h"

namespace bramble::pooltest {

class PoolServer {
 public:
  // `poolSettings`: extra "key=value" lines for section "srv" (none: the pool's defaults).
  explicit PoolServer(const std::string& poolSettings = "");
  ~PoolServer();
  PoolServer(const PoolServer&) = delete;
  PoolServer& operator=(const PoolServer&) = delete;

  // POSTs `body` as JSON to `route` with the server's credentials.
  testing::HttpReply Post(const std::string& route, const std::string& body) const;

  // "/select" of `sql` as JSON: the first row's "v" as JSON text, or "error: " and the
  // status object's message when the request failed.
  std::string Value(const std::string& params, const std::string& sql) const;
  // "/exec" of `sql`: its status object's message.
  std::string Exec(const std::string& params, const std::string& sql) const;
  // "/testedb" with `params`: its status object's message.
  std::string TestDb(const std::string& params) const;

 private:
  std::filesystem::path folder_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

// The "params" object for a server of the environment (PG or MySQL), with its password
// replaced when `password` is given; empty when the server is not configured.
std::string ParamsJson(const dbtest::Server& server, const char* password = nullptr);

// The session's own number on the database side, as the SQL expression of a value.
std::string SessionIdSql(const dbtest::Server& server);

// A PostgreSQL or MariaDB server of the test's own (started with scripts/dbservers in a
// private folder on a free port), which the test may restart; removed again at the end.
class PrivateDatabase {
 public:
  explicit PrivateDatabase(const dbtest::Server& server);
  ~PrivateDatabase();
  bool Started() const { return started_; }
  std::string Params() const;  // the "params" object for the test user
  void Restart();
  // Runs `sql` as the server's administrator; false when it failed.
  bool Admin(const std::string& sql);
  std::string Log() const;  // what the server scripts reported

 private:
  bool Run(const std::string& command);

  dbtest::Server server_;
  std::string which_;  // "pg" or "my"
  std::string base_;
  int port_ = 0;
  bool started_ = false;
};

}  // namespace bramble::pooltest

#pragma once
// The query server's stages and routes on a port of 127.0.0.1 inside the test process, and
// the "params" objects that point its requests at the test databases.
#include <cstdint>
#include <string>

#include "platform/http/Server.h"
#include "tests/integration/db/DbTestSupport.h"
#include "tests/integration/http/HttpTestClient.h"

namespace bramble::srvtest {

// Settings-file defaults: the credentials the server accepts in these tests.
inline constexpr const char* kUser = "admin";
inline constexpr const char* kPassword = "plovr";

class ApiServer {
 public:
  ApiServer();  // listens on a free port
  ~ApiServer();
  std::uint16_t Port() const { return port_; }

  // A request with valid Basic credentials (and, for a body, "application/json" unless
  // `headers` names a content type).
  testing::HttpReply Get(const std::string& path, const testing::HeaderList& headers = {}) const;
  testing::HttpReply Post(const std::string& path, const std::string& body,
                          testing::HeaderList headers = {}) const;

 private:
  http::Server server_;
  std::uint16_t port_ = 0;
};

// The "params" object for a test database: kind ordinal, connection values from the
// environment, and for InterBase the Firebird client library. Empty when the server is not
// configured. SQLite uses `sqliteFile`.
std::string ParamsJson(const dbtest::Server& aServer, const std::string& sqliteFile);
// The kind ordinal ("tipo_sgdb") of a test server.
int TipoSgdb(const dbtest::Server& aServer);

// {"params":<params>,"sql":<sql as JSON string>,"binario":<binario>} (binario omitted when
// empty).
std::string QueryBody(const std::string& params, const std::string& sql, const std::string& binario);

// A temporary SQLite file name, removed by its destructor.
class TempSQLite {
 public:
  TempSQLite();
  ~TempSQLite();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace bramble::srvtest

#define REQUIRE_PARAMS(params, server)                                                            \
  do {                                                                                            \
    if ((params).empty()) {                                                                       \
      if (::bramble::dbtest::ServersRequired())                                                   \
        FAIL() << (server).kind << ": " << (server).envPrefix << "* not set although BRAMBLE_DB_REQUIRED=1"; \
      GTEST_SKIP() << (server).kind << " server not configured (" << (server).envPrefix << "*)";  \
    }                                                                                             \
  } while (0)

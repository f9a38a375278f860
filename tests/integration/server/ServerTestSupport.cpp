/*
 * Runs the query server in-process on a loopback port and builds the JSON bodies its requests
 * carry. ApiServer registers stages and routes, starts listening, and adds Basic credentials to
 * each request. ParamsJson and TipoSgdb turn a test database description plus environment
 * variables into the "params" object that QueryBody wraps together with the SQL.
 */
#include "tests/integration/server/ServerTestSupport.h"

#include <cstdio>
#include <cstdlib>

#include "server/Base.Router.h"
#include "server/Stages.h"
#include "shared/json/JsonObject.h"

namespace bramble::srvtest {

namespace {
// An unset variable reads as an empty string, the same as one set to empty.
std::string Env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? value : "";
}
}  // namespace

ApiServer::ApiServer() {
  // Stages and routes are registered before Start; port 0 lets the system pick a free port, which
  // is read back once the server listens.
  InstallStages(server_);
  TBase::Router(server_);
  http::ServerOptions options;
  options.address = "127.0.0.1";
  options.port = 0;
  server_.Start(options);
  port_ = server_.Port();
}

ApiServer::~ApiServer() { server_.Stop(); }

testing::HttpReply ApiServer::Get(const std::string& path, const testing::HeaderList& headers) const {
  testing::HeaderList all = headers;
  all.emplace_back("Authorization", testing::BasicCredentials(kUser, kPassword));
  return testing::Fetch(port_, "GET", path, all);
}

testing::HttpReply ApiServer::Post(const std::string& path, const std::string& body,
                                   testing::HeaderList headers) const {
  bool typed = false;
  // Only an exact, case-sensitive "Content-Type" name counts, so a caller's own type is kept and
  // no second one is added.
  for (const auto& [name, value] : headers) typed = typed || name == "Content-Type";
  if (!typed) headers.emplace_back("Content-Type", "application/json");
  headers.emplace_back("Authorization", testing::BasicCredentials(kUser, kPassword));
  return testing::Fetch(port_, "POST", path, headers, body);
}

int TipoSgdb(const dbtest::Server& aServer) {
  const std::string& d = aServer.driver;
  if (d == "FB") return 0;
  if (d == "IB") return 1;
  if (d == "PG") return 2;
  if (d == "MySQL") return 3;
  if (d == "MSSQL") return 4;
  return 5;
}

std::string ParamsJson(const dbtest::Server& aServer, const std::string& sqliteFile) {
  TJsonObject params;
  params.Put("tipo_sgdb", TipoSgdb(aServer));
  if (aServer.envPrefix.empty()) {
    params.Put("database", std::string_view(sqliteFile));
    return params.Stringify();
  }
  const std::string& p = aServer.envPrefix;
  // An empty result means the server is not configured, which REQUIRE_PARAMS turns into a skip or
  // a failure; an unset PORT gives atoi's 0.
  if (Env(p + "HOST").empty() || Env(p + "DATABASE").empty()) return "";
  params.Put("host", std::string_view(Env(p + "HOST")));
  params.Put("port", std::atoi(Env(p + "PORT").c_str()));
  params.Put("database", std::string_view(Env(p + "DATABASE")));
  params.Put("user", std::string_view(Env(p + "USER")));
  params.Put("password", std::string_view(Env(p + "PASSWORD")));
  params.Put("lib", std::string_view(aServer.vendorLib));
  return params.Stringify();
}

std::string QueryBody(const std::string& params, const std::string& sql, const std::string& binario) {
  // params and binario are spliced in unquoted and must already be JSON, while sql is encoded as a
  // string: QueryBody("{}", "select 1", "true") gives {"params":{},"sql":"select
  // 1","binario":true}.
  std::string body = "{\"params\":" + params + ",\"sql\":\"" + TJsonBase::Encode(sql) + "\"";
  if (!binario.empty()) body += ",\"binario\":" + binario;
  return body + "}";
}

TempSQLite::TempSQLite() : path_("/tmp/" + dbtest::UniqueName("bramble_srv_test") + ".sqlite") {}

TempSQLite::~TempSQLite() { std::remove(path_.c_str()); }

}  // namespace bramble::srvtest

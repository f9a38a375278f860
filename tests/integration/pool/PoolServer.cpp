/*
 * Runs a copy of the server program from a fresh temporary folder, beside a settings file that
 * holds its port, credentials and the test's pool settings. The constructor waits for the startup
 * text in the program's output, and the destructor kills the program and removes the folder.
 * Requests go out as JSON bodies with a "params" object, "sql" and "binario"; their status object
 * is read from the x-response header or from the body. PrivateDatabase drives scripts/dbservers
 * through the shell, passing its folder and port in environment variables, and runs administrator
 * SQL through psql or the mariadb client.
 */
#include "tests/integration/pool/PoolServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "shared/json/JsonArray.h"
#include "shared/json/JsonObject.h"
#include "shared/json/JsonValue.h"

// Passed to posix_spawn, so the server inherits the test's whole environment.
extern char** environ;

namespace bramble::pooltest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Written into the settings file and sent as Basic credentials on every Post, so the two always
// agree.
constexpr const char* kUser = "admin";
constexpr const char* kPassword = "plovr";
// Ports for the private database servers: below the kernel's ephemeral range.
constexpr int kFirstPrivatePort = 20000;
// Candidate ports run from 20000 to 29999.
constexpr int kPrivatePortSpan = 10000;

// An unset variable and an empty one look the same to the callers.
std::string Env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? value : "";
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string StatusMessage(const testing::HttpReply& reply, bool* success) {
  // "/select" and "/exec" answer with it in a header, "/testedb" as the body
  const std::string header = reply.headers.Get("x-response");
  TJsonObject status;
  // The header is preferred; the body is parsed only when the header is empty.
  status.Parse(header.empty() ? reply.body : header);
  *success = status.Values("success")->AsBoolean();
  return status.Values("message")->AsString();
}

// The port text goes through atoi, so an empty or non-numeric port becomes 0.
std::string Params(int kind, const std::string& host, const std::string& port,
                   const std::string& database, const std::string& user,
                   const std::string& password) {
  TJsonObject params;
  params.Put("tipo_sgdb", static_cast<std::int64_t>(kind));
  params.Put("host", std::string_view(host));
  params.Put("port", static_cast<std::int64_t>(std::atoi(port.c_str())));
  params.Put("database", std::string_view(database));
  params.Put("user", std::string_view(user));
  params.Put("password", std::string_view(password));
  return params.Stringify();
}

int Kind(const dbtest::Server& server) {
  // "PG" gives 2 and any other driver gives 3, the value sent as "tipo_sgdb".
  return server.driver == "PG" ? 2 : 3;
}

std::string QueryBody(const std::string& params, const std::string& sql) {
  TJsonObject object;
  // `params` is parsed back into an object so it nests in the body as an object, not as a string.
  object.Parse(params);
  TJsonObject body;
  body.Put("params", object);
  body.Put("sql", std::string_view(sql));
  body.Put("binario", false);
  return body.Stringify();
}

}  // namespace

PoolServer::PoolServer(const std::string& poolSettings) {
  std::random_device random;
  // The random part keeps two servers of one process apart, as when a test runs a second server
  // next to its fixture's.
  folder_ = fs::temp_directory_path() /
            ("bramble-pool-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
  fs::create_directories(folder_);
  fs::copy_file(BRAMBLE_SRV_PATH, folder_ / "Bramble_srv");
  port_ = testing::FreePort();
  // The settings file gets the program's base name and sits beside the copy.
  std::ofstream(folder_ / "Bramble_srv.ini")
      << "[srv]\nHost=\nPort=" << port_ << "\nUser=" << kUser << "\nPass=" << kPassword << "\n"
      << poolSettings;

  const std::string program = (folder_ / "Bramble_srv").string();
  const std::string output = (folder_ / "out.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input reads /dev/null, and standard output goes to out.txt (created or truncated,
  // mode 0600).
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Standard error is joined to standard output, so the startup check and the failure message see
  // both streams.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns an error number instead of setting errno; any nonzero value means the
  // program did not start.
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Polls the output every 20 ms. After 10 s without the startup text, it throws with whatever the
  // program wrote.
  while (ReadFile(output).find("Servidor ativo") == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("server did not start: " + ReadFile(output));
    std::this_thread::sleep_for(20ms);
  }
}

PoolServer::~PoolServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

testing::HttpReply PoolServer::Post(const std::string& route, const std::string& body) const {
  return testing::Fetch(port_, "POST", route,
                        {{"Authorization", testing::BasicCredentials(kUser, kPassword)},
                         {"Content-Type", "application/json"}},
                        body);
}

std::string PoolServer::Value(const std::string& params, const std::string& sql) const {
  const auto reply = Post("/select", QueryBody(params, sql));
  bool success = false;
  std::string message = StatusMessage(reply, &success);
  if (!success) return "error: " + message;
  TJsonObject rows;
  rows.Parse(reply.body);
  // On success the first row's "v" is returned as JSON text, so a string comes back quoted (for
  // example "\"ISO, YMD\"") and a number bare (for example 0).
  TJsonArray* data = rows.Values("data")->AsArray();
  if (data->Count() == 0) return "no rows";
  return data->Items(0)->AsObject()->Values("v")->Stringify();
}

std::string PoolServer::Exec(const std::string& params, const std::string& sql) const {
  bool success = false;
  // The success flag is dropped; callers compare only the message.
  return StatusMessage(Post("/exec", QueryBody(params, sql)), &success);
}

std::string PoolServer::TestDb(const std::string& params) const {
  bool success = false;
  return StatusMessage(Post("/testedb", params), &success);
}

std::string ParamsJson(const dbtest::Server& server, const char* password) {
  const std::string& p = server.envPrefix;
  // Only HOST and DATABASE are required; PORT, USER and PASSWORD may be empty.
  if (Env(p + "HOST").empty() || Env(p + "DATABASE").empty()) return "";
  return Params(Kind(server), Env(p + "HOST"), Env(p + "PORT"), Env(p + "DATABASE"),
                Env(p + "USER"), password ? password : Env(p + "PASSWORD"));
}

std::string SessionIdSql(const dbtest::Server& server) {
  return server.driver == "PG" ? "pg_backend_pid()" : "CONNECTION_ID()";
}

PrivateDatabase::PrivateDatabase(const dbtest::Server& server)
    : server_(server), which_(server.driver == "PG" ? "pg" : "my") {
  base_ = "/tmp/bramble-pool-dbs-" + std::to_string(::getpid()) + "-" + which_;
  // The search starts at a random offset and wraps around. With offset 9998 it tries 29998, then
  // 29999, then 20000. If no port is free, port_ stays 0 and the start script is never run.
  const int offset = static_cast<int>(std::random_device()() % kPrivatePortSpan);
  for (int i = 0; i < kPrivatePortSpan && port_ == 0; ++i) {
    const int candidate = kFirstPrivatePort + (offset + i) % kPrivatePortSpan;
    if (testing::PortIsFree(static_cast<std::uint16_t>(candidate))) port_ = candidate;
  }
  started_ = port_ != 0 && Run("start");
}

PrivateDatabase::~PrivateDatabase() {
  // The cleanup runs even when the start failed, and removes the log and the folder.
  Run("clean");
  std::remove((base_ + ".log").c_str());
  std::error_code ignored;
  fs::remove_all(base_, ignored);
}

bool PrivateDatabase::Run(const std::string& command) {
  const std::string variable = which_ == "pg" ? "BRAMBLE_DBS_PG_PORT" : "BRAMBLE_DBS_MY_PORT";
  // BRAMBLE_SOURCE_DIR is joined to the literal at compile time. Standard output is discarded and
  // standard error is appended to `base_`.log, which Log returns. Only exit status 0 counts as
  // success.
  const std::string line = "BRAMBLE_DBS_BASE=" + base_ + " " + variable + "=" +
                           std::to_string(port_) + " " BRAMBLE_SOURCE_DIR "/scripts/dbservers " +
                           command + " " + which_ + " > /dev/null 2>> " + base_ + ".log";
  return std::system(line.c_str()) == 0;
}

std::string PrivateDatabase::Params() const {
  return pooltest::Params(Kind(server_), "127.0.0.1", std::to_string(port_), "testdb", "testuser",
                          "testpw");
}

void PrivateDatabase::Restart() {
  // Started then reflects only the new start.
  Run("stop");
  started_ = Run("start");
}

std::string PrivateDatabase::Log() const {
  return ReadFile(base_ + ".log");
}

bool PrivateDatabase::Admin(const std::string& sql) {
  const std::string client =
      which_ == "pg" ? "psql -X -q -v ON_ERROR_STOP=1 -h " + base_ + "/pg -p " +
                           std::to_string(port_) + " -U postgres -d testdb"
                     : "mariadb --no-defaults --socket=" + base_ + "/my/mysqld.sock -uroot";
  const std::string line =
      "echo \"" + sql + "\" | " + client + " > /dev/null 2>> " + base_ + ".log";
  return std::system(line.c_str()) == 0;
}

}  // namespace bramble::pooltest

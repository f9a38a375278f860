// nginx configured from docs/deploy/ in front of two Bramble_srv processes on loopback: every
// route and the refusals through it, a large answer arriving whole, and one server killed in
// the middle of a statement while the other keeps answering.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "client/request/Request.h"
#include "shared/json/Json.h"
#include "tests/integration/load/LoadRun.h"
#include "tests/integration/load/ServerProcess.h"
#include "tests/integration/nginx/NginxProcess.h"

namespace bramble::nginxtest {
namespace {

namespace fs = std::filesystem;
using loadtest::QueryBody;
using loadtest::ServerProcess;
using loadtest::SQLiteTarget;

struct Reply {
  int status = 0;
  std::string body;
  std::string status_object;  // "x-response"
};

// One exchange through the client's own HTTP layer (libcurl), trusting the test CA.
Reply Send(const std::string& url, const std::string& method, const std::string& body = {},
           bool credentials = true, const std::string& password = "plovr") {
  IRequest::Ptr request = TRequest::New()->BaseURL(url)->CAFile(TlsFile("ca.pem"))->Timeout(120000);
  if (credentials) request->BasicAuthentication("admin", password);
  request->AddHeader("x-request", "x-request", {});
  if (!body.empty()) request->ContentType("application/json")->AddBody(body, rest::ContentType::ApplicationJson);
  IResponse::Ptr response = method == "GET" ? request->Get() : request->Post();
  std::string raw;
  for (std::uint8_t byte : response->RawBytes()) raw += static_cast<char>(byte);
  return {response->StatusCode(), raw, response->Headers().Values("x-response")};
}

// True when the process has `file` open.
bool HasOpen(const ServerProcess& server, const std::string& file) {
  std::error_code error;
  for (fs::directory_iterator it("/proc/" + std::to_string(server.Pid()) + "/fd", error), end;
       !error && it != end; it.increment(error)) {
    std::error_code ignored;
    if (fs::read_symlink(it->path(), ignored) == file) return true;
  }
  return false;
}

// The first line of an nginx log that holds `text`. nginx writes a request's line just
// after the answer, so the line is waited for (up to 5 s); "" when it did not come.
std::string LogLine(const fs::path& path, const std::string& text) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream log(path);
    for (std::string line; std::getline(log, line);)
      if (line.find(text) != std::string::npos) return line;
  }
  return {};
}

class NginxBalance : public ::testing::Test {
 protected:
  void SetUp() override {
    if (NginxProgram().empty()) GTEST_SKIP() << "nginx is not installed (scripts/setup installs it)";
    StartServers("");
    port_ = FreeLoopbackPort();
    file_ = "/tmp/bramble-nginx-" + std::to_string(::getpid()) + ".sqlite";
  }

  void TearDown() override {
    for (const char* suffix : {"", "-journal", "-slow", "-slow-journal"})
      std::remove((file_ + suffix).c_str());
  }

  // Two servers on loopback, with further lines of their settings.
  void StartServers(const std::string& settings) {
    a_ = std::make_unique<ServerProcess>(BRAMBLE_SRV_PATH, "Listen=127.0.0.1\n" + settings);
    b_ = std::make_unique<ServerProcess>(BRAMBLE_SRV_PATH, "Listen=127.0.0.1\n" + settings);
    ASSERT_TRUE(a_->Ready() && b_->Ready());
  }

  // The recipe that terminates TLS, on loopback ports with the test certificate.
  void StartTerminating() {
    nginx_ = std::make_unique<NginxProcess>(
        DeployTemplate("bramble-https.conf",
                       {{"127.0.0.1:9095", "127.0.0.1:" + std::to_string(a_->Port())},
                        {"127.0.0.1:9096", "127.0.0.1:" + std::to_string(b_->Port())},
                        {"listen 443 ssl;", "listen 127.0.0.1:" + std::to_string(port_) + " ssl;"},
                        {"/etc/ssl/bramble/server.pem", TlsFile("server.pem")},
                        {"/etc/ssl/bramble/server.key", TlsFile("server.key")},
                        {"bramble-access.log;", "bramble-access.log upstreams;"},
                        {"/var/log/nginx/", "{dir}/"}}),
        "", port_);
    ASSERT_TRUE(nginx_->Ready()) << nginx_->Log();
    url_ = "https://127.0.0.1:" + std::to_string(port_);
  }

  std::string Params() const { return SQLiteTarget(file_).params; }

  std::unique_ptr<ServerProcess> a_, b_;
  std::unique_ptr<NginxProcess> nginx_;
  std::uint16_t port_ = 0;
  std::string file_;
  std::string url_;
};

TEST_F(NginxBalance, EveryRouteAndRefusalThroughTls) {
  StartTerminating();
  ASSERT_EQ(Send(url_ + "/exec", "POST", QueryBody(SQLiteTarget(file_), "CREATE TABLE t (v TEXT PRIMARY KEY)", nullptr))
                .status_object,
            R"({"success":true,"message":"Comando executado com sucesso."})");
  struct Case {
    const char* what;
    std::string method, route, body;
    bool credentials;
    std::string password;
    int status;
    std::string in_body, status_object;
  };
  const Case cases[] = {
      {"status page", "GET", "/", "", false, "", 200, "<", ""},
      {"request check", "GET", "/checkrequest", "", true, "plovr", 200, R"("can_header":true)", ""},
      {"connection test", "POST", "/testedb", Params(), true, "plovr", 200, R"({"success":true)", ""},
      {"statement", "POST", "/exec",
       QueryBody(SQLiteTarget(file_), "INSERT OR REPLACE INTO t VALUES ('a')", nullptr), true, "plovr", 200, "OK",
       R"({"success":true,"message":"Comando executado com sucesso."})"},
      {"query", "POST", "/select", QueryBody(SQLiteTarget(file_), "SELECT v FROM t", "false"), true, "plovr",
       200, R"("data":[{"v":"a"}])", R"({"success":true,"message":"Registro(s) 1"})"},
      {"no credentials", "GET", "/checkrequest", "", false, "", 401, "", ""},
      {"wrong password", "POST", "/select", QueryBody(SQLiteTarget(file_), "SELECT 1", "false"), true, "x",
       401, "", ""},
      {"wrong password, statement", "POST", "/exec", QueryBody(SQLiteTarget(file_), "DELETE FROM t", nullptr),
       true, "x", 401, "", ""},
      {"unknown path", "GET", "/nothing", "", true, "plovr", 404, "", ""},
  };
  // Twice round, so that each server answers each kind of request.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const Reply reply = Send(url_ + c.route, c.method, c.body, c.credentials, c.password);
      EXPECT_EQ(reply.status, c.status);
      EXPECT_NE(reply.body.find(c.in_body), std::string::npos) << reply.body.substr(0, 200);
      EXPECT_EQ(reply.status_object, c.status_object);
    }
  }
  // A database error quoting a long name gives a long "x-response" header (the server allows
  // up to 32 KiB); it passes whole.
  const std::string name(12000, 'n');
  const Reply longError =
      Send(url_ + "/exec", "POST", QueryBody(SQLiteTarget(file_), "DELETE FROM " + name, nullptr));
  EXPECT_EQ(longError.status, 200);
  EXPECT_EQ(longError.status_object.rfind(R"({"success":false,"message":")", 0), 0u);
  EXPECT_NE(longError.status_object.find(name.substr(0, 2000)), std::string::npos)
      << longError.status_object.size() << " characters";
  // The refused statement changed nothing: the one row is still there.
  EXPECT_EQ(Send(url_ + "/select", "POST", QueryBody(SQLiteTarget(file_), "SELECT v FROM t", "false"))
                .status_object,
            R"({"success":true,"message":"Registro(s) 1"})");
  // Both servers took requests.
  for (const auto& server : {a_.get(), b_.get()})
    EXPECT_NE(LogLine(nginx_->Folder() / "bramble-access.log", " 127.0.0.1:" + std::to_string(server->Port())),
              "");
}

TEST_F(NginxBalance, LargeAnswerArrivesWhole) {
  StartTerminating();
  // 300,000 rows of 100 characters: about 35 MB of JSON.
  const std::string body = QueryBody(
      SQLiteTarget(file_),
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300000) "
      "SELECT i, printf('%0100d', i) AS t FROM n",
      "false");
  const Reply through = Send(url_ + "/select", "POST", body);
  ASSERT_EQ(through.status, 200);
  EXPECT_EQ(through.status_object, R"({"success":true,"message":"Registro(s) 300000"})");
  ASSERT_GT(through.body.size(), 30u << 20);
  const Reply direct = Send("http://127.0.0.1:" + std::to_string(a_->Port()) + "/select", "POST", body);
  EXPECT_TRUE(through.body == direct.body) << through.body.size() << " bytes through nginx, "
                                           << direct.body.size() << " straight from a server";
}

TEST_F(NginxBalance, KilledServerLosesItsStatementAndTheOtherGoesOn) {
  StartTerminating();
  // A statement that runs for seconds and creates its table only when it ends, in a file no
  // other request opens: whichever server opens the file runs it.
  const std::string slow = file_ + "-slow";
  const std::string statement =
      "CREATE TABLE marks AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
      "WHERE i < 40000000) SELECT count(*) AS v FROM n";
  Reply inFlight;
  std::string failure;
  std::thread sender([&] {
    try {
      inFlight = Send(url_ + "/exec", "POST", QueryBody(SQLiteTarget(slow), statement, nullptr));
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  ServerProcess* holder = nullptr;
  for (int i = 0; i < 1000 && holder == nullptr; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    holder = HasOpen(*a_, slow) ? a_.get() : HasOpen(*b_, slow) ? b_.get() : nullptr;
  }
  ASSERT_NE(holder, nullptr) << "no server opened the statement's database";
  ASSERT_EQ(holder->SignalAndWait(SIGKILL, std::chrono::seconds(5)), SIGKILL);
  sender.join();

  // nginx answers 502 and does not send the statement to the other server: the servers it
  // tried are the killed one alone.
  EXPECT_EQ(failure, "");
  EXPECT_EQ(inFlight.status, 502);
  EXPECT_EQ(LogLine(nginx_->Folder() / "bramble-access.log", "POST /exec"),
            "POST /exec 502 127.0.0.1:" + std::to_string(holder->Port()));

  // Every route keeps answering through the server that is left; the lost statement left no
  // table behind.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Send(url_ + "/", "GET", "", false).status, 200);
    EXPECT_EQ(Send(url_ + "/checkrequest", "GET").status, 200);
    EXPECT_EQ(Send(url_ + "/checkrequest", "GET", "", true, "x").status, 401);
  }
  const Reply tables = Send(url_ + "/select", "POST",
                            QueryBody(SQLiteTarget(slow), "SELECT name FROM sqlite_master", "false"));
  EXPECT_EQ(tables.status_object, R"({"success":true,"message":"Registro(s) 0"})") << tables.body;
}

TEST_F(NginxBalance, PassthroughRecipeBalancesAndSurvivesALostServer) {
  // The servers speak HTTPS themselves; nginx only forwards the connections.
  StartServers("CertFile=" + TlsFile("server.pem") + "\nKeyFile=" + TlsFile("server.key") + "\n");
  nginx_ = std::make_unique<NginxProcess>(
      "",
      DeployTemplate("bramble-passthrough.conf",
                     {{"127.0.0.1:9095", "127.0.0.1:" + std::to_string(a_->Port())},
                      {"127.0.0.1:9096", "127.0.0.1:" + std::to_string(b_->Port())},
                      {"listen 443;", "listen 127.0.0.1:" + std::to_string(port_) + ";"}}),
      port_);
  ASSERT_TRUE(nginx_->Ready()) << nginx_->Log();
  const std::string url = "https://127.0.0.1:" + std::to_string(port_);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Send(url + "/checkrequest", "GET").status, 200);
    EXPECT_EQ(Send(url + "/checkrequest", "GET", "", true, "x").status, 401);
    EXPECT_EQ(Send(url + "/select", "POST", QueryBody(SQLiteTarget(file_), "SELECT 1 AS one", "false"))
                  .status_object,
              R"({"success":true,"message":"Registro(s) 1"})");
  }
  ASSERT_EQ(a_->SignalAndWait(SIGKILL, std::chrono::seconds(5)), SIGKILL);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Send(url + "/", "GET", "", false).status, 200);
}

}  // namespace
}  // namespace bramble::nginxtest

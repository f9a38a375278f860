/*
 * Sets up connections for database tests. A driver link is picked from the driver identifier, then
 * the connection gets either a fresh SQLite file under /tmp or settings read from environment
 * variables under the server's prefix. The destructor closes the connection and deletes that file.
 * Helpers retry Firebird DDL, make per-process names and find a refused port.
 */
#include "tests/integration/db/DbTestSupport.h"

#include "platform/core/Exception.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace bramble::dbtest {

namespace {

std::string Env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? value : "";
}

// Any identifier not listed here, "SQLite" included, gets the SQLite link.
std::unique_ptr<TFDPhysDriverLink> MakeLink(const std::string& driver) {
  if (driver == "FB") return std::make_unique<TFDPhysFBDriverLink>();
  if (driver == "IB") return std::make_unique<TFDPhysIBDriverLink>();
  if (driver == "PG") return std::make_unique<TFDPhysPgDriverLink>();
  if (driver == "MySQL") return std::make_unique<TFDPhysMySQLDriverLink>();
  if (driver == "MSSQL") return std::make_unique<TFDPhysMSSQLDriverLink>();
  return std::make_unique<TFDPhysSQLiteDriverLink>();
}

}  // namespace

TestConnection::TestConnection(const Server& server) : link_(MakeLink(server.driver)) {
  link_->SetVendorLib(server.vendorLib);
  connection_.AddDriverLink(link_.get());
  connection_.SetDriverName(server.driver);
  connection_.SetLoginPrompt(false);
  if (server.envPrefix.empty()) {
    sqliteFile_ = "/tmp/" + UniqueName("bramble_db_test") + ".sqlite";
    connection_.Params().SetDatabase(sqliteFile_);
    available_ = true;
    return;
  }
  const std::string& p = server.envPrefix;
  // Without HOST or DATABASE, available_ stays false, so REQUIRE_SERVER skips or fails the test;
  // PORT, USER and PASSWORD may be empty.
  if (Env(p + "HOST").empty() || Env(p + "DATABASE").empty()) return;
  connection_.Params().SetValue("Server", Env(p + "HOST"));
  connection_.Params().SetValue("Port", Env(p + "PORT"));
  connection_.Params().SetValue("CharacterSet", "");
  connection_.Params().SetDatabase(Env(p + "DATABASE"));
  connection_.Params().SetUserName(Env(p + "USER"));
  connection_.Params().SetPassword(Env(p + "PASSWORD"));
  available_ = true;
}

TestConnection::~TestConnection() {
  // Runs in the destructor body, so the connection closes while link_ is still alive.
  connection_.Close();
  if (!sqliteFile_.empty()) std::remove(sqliteFile_.c_str());
}

void ExecDdl(TFDConnection& connection, const std::string& sql) {
  constexpr int kAttempts = 50;
  for (int attempt = 1;; ++attempt) {
    try {
      connection.ExecSQL(sql);
      return;
    } catch (const Exception& e) {
      // Only "concurrent update" errors are retried; any other error, or the 50th failure, is
      // rethrown.
      if (attempt == kAttempts ||
          std::string(e.what()).find("concurrent update") == std::string::npos)
        throw;
    }
    // The wait grows by 20 ms per attempt, from 20 ms up to 980 ms, about 24.5 s in all.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
  }
}

bool ServersRequired() {
  return Env("BRAMBLE_DB_REQUIRED") == "1";
}

std::string UniqueName(const std::string& prefix) {
  static std::atomic<int> counter{0};
  // For example, prefix "t" in process 1234 gives "t_1234_1", then "t_1234_2".
  return prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is left at 0, so the kernel picks a free one, and getsockname reads it back.
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  // errno is saved first because close could overwrite it.
  const int error = errno;
  close(fd);  // bound but never listening: connections to it are refused
  if (!bound) throw std::system_error(error, std::generic_category(), "no closed port");
  return ntohs(address.sin_port);
}

}  // namespace bramble::dbtest

#pragma once
// What the client tests share: a recorder in place of the message box, the test program's own
// settings file, a scripted HTTP server of the test's own, and a real query server started
// from its program in a folder of its own.
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http/Server.h"
#include "platform/ui/MessageBox.h"
#include "shared/settings/u_ParamsDB.h"

namespace bramble::clienttest {

// Collects every message box text while it lives.
class MessageLog {
 public:
  MessageLog();
  ~MessageLog();
  std::vector<std::string> Texts;
  // The single message shown, or a note when there were none or several.
  std::string Only() const;

 private:
  ui::MessageBoxHandler previous_;
};

// Path of the settings file of this test program; RemoveSettings deletes it.
std::string SettingsPath();
void RemoveSettings();
// Writes the "srv" section (host, user, password) of this program's settings file.
void WriteServerSettings(const std::string& aHost, const std::string& aUser = "admin",
                         const std::string& aPassword = "plovr");
// Writes the "db" section.
void WriteDatabaseSettings(TTipoSgdb aKind, const std::string& aHost, int aPort,
                           const std::string& aDatabase, const std::string& aUser,
                           const std::string& aPassword);

// An HTTP server on 127.0.0.1 whose routes the test scripts; it records the bodies it got.
class FakeServer {
 public:
  using Route = std::function<void(http::Request&, http::Response&)>;
  FakeServer(Route aCheck, Route aQuery);
  ~FakeServer();
  std::string Url() const;
  std::vector<std::string> Bodies() const;

 private:
  http::Server server_;
  mutable std::mutex mutex_;
  std::vector<std::string> bodies_;
};

// The real query server, copied into a folder of its own with its own settings file (so that
// it listens on a port nobody else uses), started and stopped with this object. With `aHttps`
// it speaks HTTPS with the test certificate (localhost, 127.0.0.1).
class QueryServer {
 public:
  explicit QueryServer(bool aHttps = false);
  ~QueryServer();
  bool Started() const { return started_; }
  std::string Url() const;
  std::string Log();

 private:
  QTemporaryDir dir_;
  QProcess process_;
  int port_ = 0;
  bool https_ = false;
  bool started_ = false;
};

// A file of the test TLS material: "ca.pem" (the CA that signed the test certificate),
// "server.pem", "server.key".
std::string TlsFile(const std::string& aName);

// A connection parameter from the environment that scripts/dbservers prints ("" when unset).
std::string Env(const char* aName);
// True when a missing database server must fail the tests (BRAMBLE_DB_REQUIRED=1).
bool ServersRequired();

}  // namespace bramble::clienttest

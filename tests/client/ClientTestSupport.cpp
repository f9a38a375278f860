#include "ClientTestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "client/request/Request.h"
#include "shared/settings/u_ParamsSrv.h"

#ifndef BRAMBLE_SRV_PROGRAM
#error "BRAMBLE_SRV_PROGRAM must name the query server's program"
#endif
#ifndef BRAMBLE_TLS_DIR
#error "BRAMBLE_TLS_DIR must name the folder of the test TLS material"
#endif

namespace bramble::clienttest {

// The recorder captures this, and the handler it replaces is saved so the destructor can put it
// back; nested logs therefore have to end in the reverse order of their creation.
MessageLog::MessageLog()
    : previous_(ui::SetMessageBoxHandler([this](const std::string& aText) { Texts.push_back(aText); })) {}

MessageLog::~MessageLog() { ui::SetMessageBoxHandler(previous_); }

// A lone message is returned as is. Otherwise the count and each text are returned, for example
// "<0 messages>" or "<2 messages> [a] [b]", so a failed QCOMPARE shows what was actually shown.
std::string MessageLog::Only() const {
  if (Texts.size() == 1) return Texts.front();
  std::string all = "<" + std::to_string(Texts.size()) + " messages>";
  for (const std::string& text : Texts) all += " [" + text + "]";
  return all;
}

std::string SettingsPath() {
  std::string name;
  return SettingsFilePath(name);
}

void RemoveSettings() { std::remove(SettingsPath().c_str()); }

void WriteServerSettings(const std::string& aHost, const std::string& aUser,
                         const std::string& aPassword) {
  TParamsSrv::New("srv")->Host(aHost)->User(aUser)->Password(aPassword)->WriteIni();
}

void WriteDatabaseSettings(TTipoSgdb aKind, const std::string& aHost, int aPort,
                           const std::string& aDatabase, const std::string& aUser,
                           const std::string& aPassword) {
  TParamsDB::New("db")
      ->TipoSgdb(aKind)
      ->Host(aHost)
      ->Port(aPort)
      ->Database(aDatabase)
      ->User(aUser)
      ->Password(aPassword)
      ->WriteIni();
}

FakeServer::FakeServer(Route aCheck, Route aQuery) {
  // The check route only runs the scripted answer; its requests are never added to the recorded
  // bodies.
  server_.Get("/checkrequest",
              [check = std::move(aCheck)](http::Request& q, http::Response& s) { check(q, s); });
  // All three POST routes share this recorder, which stores the body under the mutex before the
  // scripted answer runs; Bodies() reads under the same mutex while handlers may still be
  // appending.
  auto record = [this, query = std::move(aQuery)](http::Request& q, http::Response& s) {
    {
      std::lock_guard lock(mutex_);
      bodies_.push_back(q.Body());
    }
    query(q, s);
  };
  server_.Post("/select", record);
  server_.Post("/exec", record);
  server_.Post("/testedb", record);
  http::ServerOptions options;
  options.address = "127.0.0.1";
  server_.Start(options);
}

FakeServer::~FakeServer() { server_.Stop(); }

std::string FakeServer::Url() const { return "http://127.0.0.1:" + std::to_string(server_.Port()); }

std::vector<std::string> FakeServer::Bodies() const {
  std::lock_guard lock(mutex_);
  // Returns a copy taken under the lock, so callers can read it while more requests arrive.
  return bodies_;
}

std::string TlsFile(const std::string& aName) { return std::string(BRAMBLE_TLS_DIR "/") + aName; }

QueryServer::QueryServer(bool aHttps) : https_(aHttps) {
  {
    // The probe goes out of scope before the child is launched, which frees the port the system
    // picked so the child can bind it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    port_ = probe.serverPort();
  }
  const QString program = dir_.filePath(QStringLiteral("Bramble_srv"));
  QFile::copy(QStringLiteral(BRAMBLE_SRV_PROGRAM), program);
  {
    std::ofstream ini(dir_.filePath(QStringLiteral("Bramble_srv.ini")).toStdString());
    ini << "[srv]\nHost=\nPort=" << port_ << "\nUser=\nPass=\n";
    if (https_) ini << "CertFile=" << TlsFile("server.pem") << "\nKeyFile=" << TlsFile("server.key") << "\n";
  }
  process_.setProcessChannelMode(QProcess::MergedChannels);
  process_.start(program, {});
  // If the process never starts, started_ stays false and Started() reports that.
  if (!process_.waitForStarted(5000)) return;
  // Ready once the status page answers.
  for (int attempt = 0; attempt < 100 && !started_; ++attempt) {
    try {
      // Each try waits at most 1000 ms. Only a thrown error sleeps 50 ms before the next of up to
      // 100 tries, and an answer other than 200 retries at once. The CA file is passed in both
      // modes.
      started_ = TRequest::New()->BaseURL(Url() + "/")->CAFile(TlsFile("ca.pem"))->Timeout(1000)->Get()->StatusCode() == 200;
    } catch (const std::exception&) {
      QThread::msleep(50);
    }
  }
}

QueryServer::~QueryServer() {
  // The process is asked to end first; if it has not finished within 3 s it is killed, and the
  // last wait lets it be reaped.
  process_.terminate();
  if (!process_.waitForFinished(3000)) process_.kill();
  process_.waitForFinished(3000);
}

std::string QueryServer::Url() const {
  return (https_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

// readAll consumes the merged output, so each call returns only what arrived since the previous
// call.
std::string QueryServer::Log() { return process_.readAll().toStdString(); }

std::string Env(const char* aName) {
  const char* value = std::getenv(aName);
  // An unset variable and one set to an empty value both give an empty string.
  return value == nullptr ? std::string() : std::string(value);
}

// Only the exact text "1" counts; any other value, or none, lets the tests skip.
bool ServersRequired() { return Env("BRAMBLE_DB_REQUIRED") == "1"; }

}  // namespace bramble::clienttest

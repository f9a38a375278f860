#pragma once
// A TDS 7.4 responder on 127.0.0.1 for tests of the SQL Server driver: it answers a client's
// pre-login (no encryption), checks the login's user and password, and answers each SQL batch
// with the reply scripted for that exact text. It is not a database: it runs nothing, keeps
// no state between batches and knows only the texts it was given.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/tds/TdsTokens.h"

namespace bramble::tdstest {

class TdsResponder {
 public:
  // Listens on an ephemeral port at once; logins must give `user` and `password`.
  TdsResponder(std::string user, std::string password);
  ~TdsResponder();
  TdsResponder(const TdsResponder&) = delete;
  TdsResponder& operator=(const TdsResponder&) = delete;

  int Port() const { return port_; }
  // The reply to a batch whose text is exactly `sql`. Any other text gets a syntax error.
  void Script(const std::string& sql, const Reply& reply);
  // Attention (cancel) requests received so far, over all connections.
  int Attentions() const { return attentions_; }

 private:
  void AcceptLoop();
  void Serve(int fd);     // one connection, closed at the end
  void Converse(int fd);  // its messages and answers
  std::string Answer(const std::string& sql);

  std::string user_, password_;
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::map<std::string, std::string> scripts_;
  std::vector<int> clients_;
  std::vector<std::thread> sessions_;
  std::atomic<int> attentions_{0};
  std::atomic<bool> stopping_{false};
};

}  // namespace bramble::tdstest

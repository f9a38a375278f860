// The HTTP server over TLS, on real connections to 127.0.0.1 with the test certificates.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/http/BasicAuthentication.h"
#include "platform/http/Server.h"
#include "tests/integration/http/HandlerGate.h"
#include "tests/integration/http/HttpTestClient.h"
#include "tests/integration/http/TlsTestClient.h"

namespace bramble::testing {
namespace {

using namespace std::chrono_literals;

http::TlsFiles TestTlsFiles() {
  return {TlsFile("server.pem"), TlsFile("server.key")};
}

class TlsServerTest : public ::testing::Test {
 protected:
  // Builds a fresh server on every call, replacing any earlier one, and records its port.
  // maxConnections lets a test set a connection cap.
  void StartServer(std::size_t maxConnections = http::kDefaultMaxConnections) {
    server_ = std::make_unique<http::Server>();
    http::BasicAuthConfig auth;
    // "/" skips authentication so that ExpectServing can reach the status page with no
    // credentials; every other route requires admin/plovr.
    auth.skippedPaths = {"/"};
    server_->UseOnHead(
        http::BasicAuthentication(auth, [](const std::string& user, const std::string& password) {
          return user == "admin" && password == "plovr";
        }));
    server_->Get("/", [](http::Request&, http::Response& res) { res.Send("status"); });
    server_->Get("/text", [](http::Request& req, http::Response& res) {
      // Answers n bytes of 'a', with n taken from the query, so each test picks the answer's size.
      res.Send(std::string(std::stoul(req.Query("n")), 'a'));
    });
    server_->Post("/echo", [](http::Request& req, http::Response& res) {
      // Answers with the size of the received body, written as decimal text.
      res.Send(std::to_string(req.Body().size()));
    });
    server_->Get("/stream", [](http::Request& req, http::Response& res) {
      const std::string bytes(std::stoul(req.Query("n")), 's');
      // Same size choice as /text, but the answer goes out as a stream instead of one text.
      res.SendStream(std::make_unique<std::istringstream>(bytes));
    });
    // An answer with more header fields than one write takes (each field is a buffer of its
    // own), as text or as a stream.
    server_->Get("/many-headers", [](http::Request& req, http::Response& res) {
      // Sixty fields, x-field-0 to x-field-59, each holding its own number, so the client can
      // check every one of them.
      for (int i = 0; i < 60; ++i) res.SetHeader("x-field-" + std::to_string(i), std::to_string(i));
      const std::string bytes(std::stoul(req.Query("n")), 'm');
      if (req.Query("stream") == "1") {
        res.SendStream(std::make_unique<std::istringstream>(bytes));
      } else {
        res.Send(bytes);
      }
    });
    // Watches its client for up to five seconds and tells whether it went away.
    server_->Get("/watch", [this](http::Request& req, http::Response& res) {
      // The hook, which has an empty callback, is held for the whole watch. Fired is then checked
      // every 10 ms up to 500 times, which is about five seconds.
      const auto hook = req.ClientGone().OnFire([] {});
      for (int i = 0; i < 500 && !req.ClientGone().Fired(); ++i) std::this_thread::sleep_for(10ms);
      // watched_ points only to string literals, so the pointer stays valid after the handler
      // returns.
      watched_ = req.ClientGone().Fired() ? "gone" : "here";
      res.Send("watched");
    });
    server_->Get("/block", [this](http::Request&, http::Response& res) {
      // Hold keeps the request in progress until the test releases the gate.
      gate_.Hold();
      res.Send("released");
    });
    http::ServerOptions options;
    options.address = "127.0.0.1";
    // A one-second head deadline bounds how long a connection that never sends a complete head is
    // kept.
    options.headerTimeout = 1s;
    options.maxConnections = maxConnections;
    options.tls = TestTlsFiles();
    // Counts every request the server reports as done; HostileHandshakesLeaveTheServerServing
    // compares the count.
    options.onRequestDone = [this](const http::RequestRecord&) { ++records_; };
    server_->Start(options);
    port_ = server_->Port();
  }

  void TearDown() override {
    // The gate is released before the server is destroyed, so a handler held in /block is let go
    // first.
    gate_.Release();
    server_.reset();
  }

  // A good HTTPS request answers: the server is still serving.
  void ExpectServing() {
    const auto reply = FetchTls(port_, "GET", "/");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "status");
  }

  std::unique_ptr<http::Server> server_;
  std::uint16_t port_ = 0;
  // Atomic because the server's threads update it while the test thread reads it.
  std::atomic<int> records_{0};
  HandlerGate gate_;
  // Stays "" until /watch stores "gone" or "here"; the test resets it before each round.
  std::atomic<const char*> watched_{""};
};

TEST_F(TlsServerTest, ServesRoutesAndRefusalsOverTls) {
  StartServer();
  const HeaderList auth = {{"Authorization", BasicCredentials("admin", "plovr")}};
  struct Case {
    const char* what;
    std::string method;
    std::string target;
    HeaderList headers;
    std::string body;
    int status;
    std::string answer;
  } cases[] = {
      {"status page", "GET", "/", {}, "", 200, "status"},
      {"no credentials", "GET", "/text?n=3", {}, "", 401, "Authorization not found"},
      {"wrong credentials",
       "GET",
       "/text?n=3",
       {{"Authorization", BasicCredentials("admin", "x")}},
       "",
       401,
       "Unauthorized"},
      {"text answer", "GET", "/text?n=3", auth, "", 200, "aaa"},
      {"answer of many records", "GET", "/text?n=300000", auth, "", 200, std::string(300000, 'a')},
      {"large stream answer", "GET", "/stream?n=3000000", auth, "", 200, std::string(3000000, 's')},
      {"body", "POST", "/echo", auth, std::string(200000, 'x'), 200, "200000"},
      {"unknown route", "GET", "/missing", auth, "", 404, "Not Found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto reply = FetchTls(port_, c.method, c.target, c.headers, c.body);
    EXPECT_EQ(reply.status, c.status);
    // Sizes are compared first and bodies through EXPECT_TRUE, so a mismatch between megabyte
    // answers prints two numbers instead of both bodies.
    EXPECT_EQ(reply.body.size(), c.answer.size());
    EXPECT_TRUE(reply.body == c.answer);
  }
}

TEST_F(TlsServerTest, AnswersWithManyHeaderFieldsArriveWhole) {
  StartServer();
  const HeaderList auth = {{"Authorization", BasicCredentials("admin", "plovr")}};
  // One small text answer and one large streamed answer, both carrying the sixty fields.
  const std::pair<const char*, std::size_t> cases[] = {{"/many-headers?n=10", 10},
                                                       {"/many-headers?n=300000&stream=1", 300000}};
  for (const auto& [target, size] : cases) {
    SCOPED_TRACE(target);
    const auto reply = FetchTls(port_, "GET", target, auth);
    // ASSERT, because the field and body checks mean nothing on a failed reply.
    ASSERT_EQ(reply.status, 200);
    for (int i = 0; i < 60; ++i) {
      EXPECT_EQ(reply.headers.Get("x-field-" + std::to_string(i)), std::to_string(i));
    }
    EXPECT_EQ(reply.body, std::string(size, 'm'));
  }
}

TEST_F(TlsServerTest, HostileHandshakesLeaveTheServerServing) {
  StartServer();
  // The first bytes of a ClientHello: a handshake record announcing 512 bytes.
  const std::string helloStart("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
  struct Case {
    const char* what;
    std::string bytes;  // sent after connecting; the connection then stays open
  } cases[] = {
      {"plain HTTP", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"nothing at all", ""},
      {"half a ClientHello", helloStart},
      {"a garbage ClientHello", std::string("\x16\x03\x01\x00\x08", 5) + "garbage!"},
      {"garbage", std::string(3000, '\xff')},
  };
  // Each case opens a new raw connection that never speaks TLS.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection connection(port_);
    connection.Send(c.bytes);
    bool closed = false;
    const std::string reply = connection.ReadUntilClosed(5s, &closed);
    // The one-second head deadline falls well inside the five-second wait.
    EXPECT_TRUE(closed);  // at the latest at the head deadline
    // No "HTTP/1.1" in the reply means the server never answered in plain text.
    EXPECT_EQ(reply.find("HTTP/1.1"), std::string::npos);
    ExpectServing();
  }
  // Only the good requests were reported: a connection without a handshake sent no head.
  std::this_thread::sleep_for(600ms);
  // Each of the five cases is followed by exactly one good request in ExpectServing, so five
  // records are expected. The pause gives the last report time to be counted.
  EXPECT_EQ(records_, static_cast<int>(std::size(cases)));
}

TEST_F(TlsServerTest, StalledHandshakesTakeNoSlot) {
  // With room for every connection, and with a cap that makes stalled ones give way.
  for (const std::size_t cap : {http::kDefaultMaxConnections, std::size_t{16}}) {
    SCOPED_TRACE(cap);
    // A second call replaces the first round's server, and the connections held in the earlier
    // round have already been closed.
    StartServer(cap);
    std::vector<std::unique_ptr<RawConnection>> stalled;
    // Forty connections, more than the cap of 16 in the second round. Each sends only the start of
    // a handshake record and then stays silent.
    for (int i = 0; i < 40; ++i) {
      stalled.push_back(std::make_unique<RawConnection>(port_));
      stalled.back()->Send(std::string("\x16\x03\x01\x02\x00", 5));
    }
    std::this_thread::sleep_for(150ms);  // past the grace before a waiting one is evicted
    // None of the stalled connections may count as a request in progress.
    EXPECT_EQ(server_->Load().inProgress, 0u);
    ExpectServing();
  }
}

TEST_F(TlsServerTest, HandlersLearnThatTheirClientWentAway) {
  StartServer();
  const std::string request =
      "GET /watch HTTP/1.1\r\nHost: x\r\nAuthorization: " + BasicCredentials("admin", "plovr") +
      "\r\n\r\n";
  // notify chooses whether Close sends a TLS close_notify first or just drops the socket.
  for (const bool notify : {true, false}) {
    SCOPED_TRACE(notify ? "with close_notify" : "socket closed");
    watched_ = "";
    TlsConnection connection(port_);
    connection.Send(request);
    std::this_thread::sleep_for(100ms);  // the handler is watching
    connection.Close(notify);
    // Waits up to 7 s, longer than the handler's 5 s watch, so watched_ is set either way.
    for (int i = 0; i < 700 && *watched_.load() == '\0'; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_STREQ(watched_.load(), "gone");
  }
  // A client that stays lets the handler watch the full five seconds and store "here" before
  // answering.
  TlsConnection staying(port_);
  staying.Send(request);
  EXPECT_EQ(ParseReply(staying.ReadUntilClosed()).body, "watched");
  EXPECT_STREQ(watched_.load(), "here");
}

TEST_F(TlsServerTest, DrainEndsHandshakesAndLetsRequestsInProgressFinish) {
  StartServer();
  TlsConnection busy(port_);
  busy.Send("GET /block HTTP/1.1\r\nHost: x\r\nAuthorization: " +
            BasicCredentials("admin", "plovr") + "\r\n\r\n");
  // Waits until one handler is inside Hold, so the request is in progress before the drain starts.
  ASSERT_TRUE(gate_.WaitForHeld(1));
  RawConnection handshaking(port_);
  // Sends only the start of a handshake, so this connection never completes one.
  handshaking.Send(std::string("\x16\x03\x01\x02\x00", 5));
  std::this_thread::sleep_for(50ms);  // accepted
  // Drain runs on its own thread because it waits for the held request, which this thread releases
  // further down.
  auto drained = std::async(std::launch::async, [this] { return server_->Drain(20s); });
  bool closed = false;
  // The handshaking connection must be ended during the drain, while the held request still waits.
  handshaking.ReadUntilClosed(5s, &closed);
  EXPECT_TRUE(closed);
  gate_.Release();
  EXPECT_EQ(ParseReply(busy.ReadUntilClosed()).body, "released");
  // Drain must report true once the released request has finished within its 20 s.
  EXPECT_TRUE(drained.get());
}

TEST_F(TlsServerTest, OnlyTls12And13AreSpoken) {
  StartServer();
  struct Case {
    int version;
    const char* name;  // empty: refused
  } cases[] = {{TLS1_1_VERSION, ""}, {TLS1_2_VERSION, "TLSv1.2"}, {TLS1_3_VERSION, "TLSv1.3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    TlsClientOptions options;
    // Setting both bounds to one value pins the client to a single version.
    options.minVersion = options.maxVersion = c.version;
    if (*c.name == '\0') {
      try {
        TlsConnection connection(port_, options);
        ADD_FAILURE() << "handshake succeeded with " << connection.Version();
      } catch (const std::runtime_error& e) {
        // The server's refusal, not the client's own inability to offer the version.
        EXPECT_NE(std::string(e.what()).find("alert"), std::string::npos) << e.what();
      }
    } else {
      TlsConnection connection(port_, options);
      EXPECT_EQ(connection.Version(), c.name);
    }
  }
}

TEST_F(TlsServerTest, AClientResumesItsSession) {
  StartServer();
  for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    SCOPED_TRACE(version);
    TlsClientOptions options;
    options.minVersion = options.maxVersion = version;
    // The session starts empty in round 0, so only rounds 1 and 2 can resume.
    TlsSession session;
    for (int round = 0; round < 3; ++round) {
      options.resume = session;
      TlsConnection connection(port_, options);
      EXPECT_EQ(connection.Resumed(), round > 0);
      connection.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
      EXPECT_EQ(ParseReply(connection.ReadUntilClosed()).status, 200);
      // Taken after the reply is read, because under TLS 1.3 the server sends session tickets
      // after the handshake.
      session = connection.Session();
    }
  }
}

// Each case builds its own Server, and Start must throw a ListenError whose message names both the
// file and the reason.
TEST(TlsServerStartTest, RefusesFilesItCannotUse) {
  struct Case {
    const char* what;
    http::TlsFiles files;
    std::string named;   // the file the message names
    std::string reason;  // a part of the message
  } cases[] = {
      {"missing certificate",
       {TlsFile("absent.pem"), TlsFile("server.key")},
       "absent.pem",
       "No such file"},
      {"certificate not PEM",
       {TlsFile("README.md"), TlsFile("server.key")},
       "README.md",
       "no usable PEM certificate"},
      {"missing key", {TlsFile("server.pem"), TlsFile("absent.key")}, "absent.key", "No such file"},
      {"key not PEM",
       {TlsFile("server.pem"), TlsFile("ca.pem")},
       "ca.pem",
       "no usable PEM private key"},
      {"key of another certificate",
       {TlsFile("server.pem"), TlsFile("other.key")},
       "other.key",
       "does not belong to the certificate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    http::Server server;
    http::ServerOptions options;
    options.address = "127.0.0.1";
    options.tls = c.files;
    try {
      server.Start(options);
      // Reaching this line means Start accepted files it should have refused.
      ADD_FAILURE() << "started";
    } catch (const http::ListenError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.named), std::string::npos) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace bramble::testing

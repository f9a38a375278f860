// What the server does with clients that misbehave: malformed or hostile requests each get
// their defined answer, and none of them (nor many idle or slow connections) keeps a
// well-formed request from being answered at once.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <streambuf>
#include <thread>

#include "platform/http/BasicAuthentication.h"
#include "platform/http/Compression.h"
#include "platform/http/Server.h"
#include "platform/http/StreamBody.h"
#include "tests/integration/http/HandlerGate.h"
#include "tests/integration/http/HttpTestClient.h"

namespace bramble::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBodyLimit = 1u << 20;
constexpr std::size_t kHeaderLimit = 8u << 10;
constexpr std::size_t kBodyBudget = 2 * kBodyLimit;

const std::string kAuth = "Authorization: " + BasicCredentials("admin", "plovr") + "\r\n";
// An answer far larger than what the socket buffers of both ends hold, so a peer that does
// not read stalls its writing.
constexpr std::size_t kLargeAnswer = 24u << 20;
constexpr std::size_t kMaxConnections = 200;

// A read-only stream over text that outlives it: many answers share one copy.
class SharedTextBuffer : public std::streambuf {
 public:
  explicit SharedTextBuffer(const std::string& text) {
    char* begin = const_cast<char*>(text.data());
    setg(begin, begin, begin + text.size());
  }

 protected:
  pos_type seekoff(off_type offset, std::ios::seekdir dir, std::ios::openmode) override {
    char* const base = dir == std::ios::beg ? eback() : dir == std::ios::end ? egptr() : gptr();
    char* const at = base + offset;
    if (at < eback() || at > egptr()) return pos_type(off_type(-1));
    setg(eback(), at, egptr());
    return pos_type(at - eback());
  }
  pos_type seekpos(pos_type position, std::ios::openmode mode) override {
    return seekoff(off_type(position), std::ios::beg, mode);
  }
};

class SharedTextStream : public std::istream {
 public:
  explicit SharedTextStream(const std::string& text) : std::istream(nullptr), buffer_(text) {
    rdbuf(&buffer_);
  }

 private:
  SharedTextBuffer buffer_;
};

// Under a sanitizer the resident size mostly counts its shadow memory.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentSizeTells = false;
#else
constexpr bool kResidentSizeTells = true;
#endif

// The resident size of this process, which runs the server.
std::size_t ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

class HostileClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http::BasicAuthConfig auth;
    auth.skippedPaths = {"/"};
    server_.UseOnHead(
        http::BasicAuthentication(auth, [](const std::string& user, const std::string& password) {
          if (user == "throw") throw std::runtime_error("cannot read /secret/settings.ini");
          return user == "admin" && password == "plovr";
        }));
    server_.Use(http::Compression());
    server_.Use(http::StreamBody());
    // As in the query server, the status page answers at once from memory.
    server_.Get(
        "/", [](http::Request&, http::Response& res) { res.Send("status"); },
        http::HandlerSpeed::Immediate);
    server_.Get("/large", [this](http::Request&, http::Response& res) {
      res.SendStream(std::make_unique<SharedTextStream>(largeAnswer_));
    });
    server_.Get("/longheader", [](http::Request&, http::Response& res) {
      res.SetHeader("x-response", std::string(100'000, 'v'));
      res.Send("unreachable");
    });
    server_.Post("/echo", [](http::Request& req, http::Response& res) {
      res.Send(std::to_string(req.Body().size()));
    });
    server_.Get("/block", [this](http::Request&, http::Response& res) {
      gate_.Hold();
      res.Send("released");
    });

    http::ServerOptions options;
    options.address = "127.0.0.1";
    options.headerTimeout = 3s;
    options.bodyTimeout = 2s;
    options.writeTimeout = 1s;
    options.maxConnections = kMaxConnections;
    options.bodyLimit = kBodyLimit;
    options.headerLimit = kHeaderLimit;
    options.bodyBudget = kBodyBudget;
    server_.Start(options);
    port_ = server_.Port();
  }

  void TearDown() override {
    Release();
    server_.Stop();
  }

  void Release() { gate_.Release(); }

  bool WaitForBlocked(int count) { return gate_.WaitForHeld(count); }

  // A well-formed authenticated request is answered, and within a second; what the server
  // holds meanwhile stays within its body budget and a margin.
  void ExpectPromptService() {
    if (kResidentSizeTells) {
      EXPECT_LT(ResidentBytes(), kBodyBudget + (64u << 20) + largeAnswer_.size());
    }
    const auto start = Clock::now();
    const auto reply = ParseReply(Exchange(
        port_, "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kAuth + "Content-Length: 2\r\n\r\nok",
        2s));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "2");
    EXPECT_LT(Clock::now() - start, 1s);
  }

  const std::string largeAnswer_ = std::string(kLargeAnswer, 'L');
  http::Server server_;
  std::uint16_t port_ = 0;
  testing::HandlerGate gate_;
};

TEST_F(HostileClientTest, MalformedAndHostileRequestsGetTheirAnswers) {
  const std::string nul(1, '\0');
  const std::string host = "Host: x\r\n";
  const std::string big(kBodyLimit + 1, 'b');
  struct Case {
    const char* what;
    std::string raw;
    int status;
    std::string body;  // empty: only the status is checked
  } cases[] = {
      // Framing that a proxy could read differently.
      {"chunked then identity, bad chunk",
       "POST /echo HTTP/1.1\r\n" + host + kAuth +
           "Transfer-Encoding: chunked, identity\r\n\r\nzz\r\nbad\r\n0\r\n\r\n",
       400, "Bad Request"},
      {"gzip then chunked",
       "POST /echo HTTP/1.1\r\n" + host + kAuth +
           "Transfer-Encoding: gzip, chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       400, ""},
      {"unknown coding", "POST /echo HTTP/1.1\r\n" + host + kAuth + "Transfer-Encoding: xchunked\r\n\r\n",
       501, "Not Implemented"},
      {"unknown coding before a length",
       "POST /echo HTTP/1.1\r\n" + host + kAuth +
           "Transfer-Encoding: xchunked\r\nContent-Length: 3\r\n\r\nabc",
       501, ""},
      {"unknown coding after a length",
       "POST /echo HTTP/1.1\r\n" + host + kAuth +
           "Content-Length: 3\r\nTransfer-Encoding: xchunked\r\n\r\nabc",
       501, ""},
      {"chunked and a length",
       "POST /echo HTTP/1.1\r\n" + host + kAuth +
           "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       400, ""},
      {"chunked twice",
       "POST /echo HTTP/1.1\r\n" + host + kAuth +
           "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       400, ""},
      {"chunked on HTTP/1.0",
       "POST /echo HTTP/1.0\r\n" + kAuth + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400, ""},
      {"chunked alone is read", "POST /echo HTTP/1.1\r\n" + host + kAuth +
           "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
       200, "5"},
      // Host, Authorization and the target.
      {"no Host on HTTP/1.1", "GET / HTTP/1.1\r\n\r\n", 400, "Bad Request"},
      {"two Hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400, ""},
      {"Host with a blank inside", "GET / HTTP/1.1\r\nHost: a b\r\n\r\n", 400, ""},
      {"Host with a slash", "GET / HTTP/1.1\r\nHost: a/b\r\n\r\n", 400, ""},
      {"Host with a bad port", "GET / HTTP/1.1\r\nHost: a:80x\r\n\r\n", 400, ""},
      {"Host as an IPv6 literal", "GET / HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n", 200, "status"},
      {"HTTP/1.0 without Host", "GET / HTTP/1.0\r\n\r\n", 200, "status"},
      {"two Authorizations",
       "GET /nowhere HTTP/1.1\r\n" + host + kAuth + "Authorization: Basic eDp5\r\n\r\n", 400, ""},
      {"relative target", "GET abc HTTP/1.1\r\n" + host + "\r\n", 400, ""},
      {"escaped slash as target", "GET %2F HTTP/1.1\r\n" + host + "\r\n", 400, ""},
      {"asterisk target", "OPTIONS * HTTP/1.1\r\n" + host + "\r\n", 400, ""},
      {"absolute URI target", "GET http://x/ HTTP/1.1\r\n" + host + "\r\n", 200, "status"},
      // NUL and invalid UTF-8 in every part.
      {"NUL in the method", "GE" + nul + "T / HTTP/1.1\r\n" + host + "\r\n", 400, ""},
      {"invalid UTF-8 in the method", "G\xff\xfeT / HTTP/1.1\r\n" + host + "\r\n", 400, ""},
      {"NUL in the target", "GET /a" + nul + "b HTTP/1.1\r\n" + host + "\r\n", 400, ""},
      {"invalid UTF-8 in the target", "GET /\xc3\x28 HTTP/1.1\r\n" + host + "\r\n", 400, ""},
      {"escaped NUL in the path", "GET /%00 HTTP/1.1\r\n" + host + kAuth + "\r\n", 404, "Not Found"},
      {"escaped invalid UTF-8 without credentials", "GET /%FF%FE HTTP/1.1\r\n" + host + "\r\n", 401,
       "Authorization not found"},
      {"NUL in a header name", "GET / HTTP/1.1\r\n" + host + "X-A" + nul + "b: 1\r\n\r\n", 400, ""},
      {"invalid UTF-8 in a header name", "GET / HTTP/1.1\r\n" + host + "X-\xff: 1\r\n\r\n", 400, ""},
      {"NUL in a header value", "GET / HTTP/1.1\r\n" + host + "X-A: 1" + nul + "2\r\n\r\n", 400, ""},
      {"invalid UTF-8 in a header value", "GET / HTTP/1.1\r\n" + host + "X-A: \xff\xfe\r\n\r\n",
       200, "status"},
      {"NUL and invalid UTF-8 in the credentials",
       "GET /nowhere HTTP/1.1\r\n" + host + "Authorization: " +
           BasicCredentials(std::string("ad\0min", 6), "\xff\xfe") + "\r\n\r\n",
       401, "Unauthorized"},
      {"NUL and invalid UTF-8 in the body",
       "POST /echo HTTP/1.1\r\n" + host + kAuth + "Content-Length: 4\r\n\r\na" + nul + "\xff\xfe",
       200, "4"},
      // Sizes.
      {"body over the limit",
       "POST /echo HTTP/1.1\r\n" + host + kAuth + "Content-Length: " + std::to_string(big.size()) +
           "\r\n\r\n" + big,
       413, "Payload Too Large"},
      {"chunked body over the limit",
       "POST /echo HTTP/1.1\r\n" + host + kAuth + "Transfer-Encoding: chunked\r\n\r\n" +
           "100001\r\n" + big + "\r\n0\r\n\r\n",
       413, ""},
      {"length not a number", "POST /echo HTTP/1.1\r\n" + host + kAuth + "Content-Length: abc\r\n\r\n",
       400, ""},
      {"negative length", "POST /echo HTTP/1.1\r\n" + host + kAuth + "Content-Length: -1\r\n\r\n",
       400, ""},
      {"length beyond 64 bits",
       "POST /echo HTTP/1.1\r\n" + host + kAuth + "Content-Length: 99999999999999999999999\r\n\r\n",
       400, ""},
      {"two different lengths",
       "POST /echo HTTP/1.1\r\n" + host + kAuth + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       400, ""},
      {"headers over the limit",
       "GET / HTTP/1.1\r\n" + host + "X-Big: " + std::string(kHeaderLimit, 'h') + "\r\n\r\n", 431,
       "Request Header Fields Too Large"},
      // Methods, versions, credentials.
      {"unknown method on a known path", "BREW / HTTP/1.1\r\n" + host + "\r\n", 405,
       "Method Not Allowed"},
      {"unknown method without credentials", "BREW /pot HTTP/1.1\r\n" + host + "\r\n", 401, ""},
      {"HTTP/1.0", "GET / HTTP/1.0\r\nHost: x\r\n\r\n", 200, "status"},
      {"no body sent without credentials: answered at once",
       "POST /echo HTTP/1.1\r\n" + host + "Content-Length: 1000000\r\n\r\n", 401,
       "Authorization not found"},
      {"GET / declaring a body it never sends: answered at once",
       "GET / HTTP/1.1\r\n" + host + "Content-Length: 10\r\n\r\n", 200, "status"},
      {"answer header too long to send", "GET /longheader HTTP/1.1\r\n" + host + kAuth + "\r\n",
       500, "Internal Application Error"},
      {"failing credential check",
       "GET /nowhere HTTP/1.1\r\n" + host + "Authorization: " + BasicCredentials("throw", "x") +
           "\r\n\r\n",
       500, "Internal Application Error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto start = Clock::now();
    const std::string raw = Exchange(port_, c.raw, 5s);
    const auto reply = ParseReply(raw);
    EXPECT_EQ(reply.status, c.status) << raw.substr(0, 200);
    if (!c.body.empty()) {
      EXPECT_EQ(reply.body, c.body);
    }
    EXPECT_EQ(reply.headers.Get("Connection"), "close");
    EXPECT_LT(Clock::now() - start, 2s);  // no case waits for a timeout
    ExpectPromptService();
  }
}

TEST_F(HostileClientTest, PipelinedRequestsGetOneCompleteAnswer) {
  const std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  RawConnection connection(port_);
  connection.Send(request + request + request);
  bool closed = false;
  const std::string raw = connection.ReadUntilClosed(5s, &closed);
  EXPECT_TRUE(closed);
  EXPECT_EQ(ParseReply(raw).body, "status");
  EXPECT_EQ(raw.find("HTTP/1.1", 1), std::string::npos) << raw;
}

TEST_F(HostileClientTest, ServesWhileManyConnectionsAreIdleOrSlow) {
  std::vector<std::unique_ptr<RawConnection>> idle;
  idle.reserve(40);
  for (int i = 0; i < 40; ++i) idle.push_back(std::make_unique<RawConnection>(port_));

  std::atomic<bool> stop{false};
  std::vector<std::thread> slow;
  slow.reserve(40);
  for (int i = 0; i < 40; ++i) {
    slow.emplace_back([&, i] {
      RawConnection connection(port_);
      const std::string head =
          (i % 2 ? "GET / HTTP/1.1\r\nHost: x\r\n\r\n"
                 : "POST /echo HTTP/1.1\r\nHost: x\r\n" + kAuth + "Content-Length: 100\r\n\r\n") +
          std::string(100, 'x');
      // One byte every 50 ms: nothing these connections send is ever complete in time.
      for (std::size_t at = 0; at < head.size() && !stop; ++at) {
        connection.Send(head.substr(at, 1));
        std::this_thread::sleep_for(50ms);
      }
    });
  }
  std::this_thread::sleep_for(300ms);
  for (int i = 0; i < 10; ++i) ExpectPromptService();
  stop = true;
  for (auto& thread : slow) thread.join();
}

TEST_F(HostileClientTest, EveryRequestBeyondThirtyTwoInProgressGetsTheRefusalText) {
  std::vector<std::thread> clients;
  for (std::size_t i = 0; i < http::kDefaultMaxInProgress; ++i) {
    clients.emplace_back([this] {
      const std::string raw =
          Exchange(port_, "GET /block HTTP/1.1\r\nHost: x\r\n" + kAuth + "\r\n", 60s);
      EXPECT_EQ(ParseReply(raw).body, "released");
    });
  }
  ASSERT_TRUE(WaitForBlocked(static_cast<int>(http::kDefaultMaxInProgress)));

  // Far more at once than the slots and the listen backlog: each one is answered. (A burst
  // of connects beyond the backlog may wait for the client's SYN retry, about a second.)
  std::vector<std::unique_ptr<RawConnection>> extra;
  for (int i = 0; i < 100; ++i) {
    extra.push_back(std::make_unique<RawConnection>(port_));
    extra.back()->Send("GET /nowhere HTTP/1.1\r\nHost: x\r\n" + kAuth + "\r\n");
  }
  for (auto& connection : extra) {
    bool closed = false;
    const auto reply = ParseReply(connection->ReadUntilClosed(5s, &closed));
    EXPECT_TRUE(closed);
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, http::kTooManyRequestsText);
  }
  Release();
  for (auto& client : clients) client.join();
  ExpectPromptService();
}

TEST_F(HostileClientTest, BodiesBeyondTheMemoryBudgetAreRefused) {
  // Two authenticated bodies of the full limit fill the budget while they trickle in.
  const std::string head = "POST /echo HTTP/1.1\r\nHost: x\r\n" + kAuth +
                           "Content-Length: " + std::to_string(kBodyLimit) + "\r\n\r\n";
  RawConnection first(port_), second(port_);
  first.Send(head + "a");
  second.Send(head + "a");
  std::this_thread::sleep_for(200ms);

  const auto refused = ParseReply(Exchange(port_, head + std::string(kBodyLimit, 'c'), 5s));
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body, http::kBodyBudgetText);
  // Unauthenticated bodies are never read, so they take nothing from the budget.
  EXPECT_EQ(ParseReply(Exchange(port_, "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                           std::to_string(kBodyLimit) + "\r\n\r\n"))
                .status,
            401);

  // The trickling bodies time out, give their share back, and full bodies fit again.
  bool closed = false;
  EXPECT_EQ(first.ReadUntilClosed(5s, &closed), "");
  EXPECT_TRUE(closed);
  second.ReadUntilClosed(5s, &closed);
  const auto accepted = ParseReply(Exchange(port_, head + std::string(kBodyLimit, 'c'), 5s));
  EXPECT_EQ(accepted.body, std::to_string(kBodyLimit));
}

TEST_F(HostileClientTest, RequestsRefusedOnTheirHeadHoldNoSlot) {
  // Heads that declare bodies and never send them: without credentials, and for the open
  // status page. Each is answered on its head, and none holds a slot meanwhile.
  std::vector<std::unique_ptr<RawConnection>> stalled;
  for (std::size_t i = 0; i < 2 * http::kDefaultMaxInProgress; ++i) {
    stalled.push_back(std::make_unique<RawConnection>(port_));
    stalled.back()->Send(i % 2 ? "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n"
                               : "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                     std::to_string(kBodyLimit) + "\r\n\r\n");
  }
  std::vector<std::thread> clients;
  for (std::size_t i = 0; i < http::kDefaultMaxInProgress; ++i) {
    clients.emplace_back([this] {
      Exchange(port_, "GET /block HTTP/1.1\r\nHost: x\r\n" + kAuth + "\r\n", 60s);
    });
  }
  EXPECT_TRUE(WaitForBlocked(static_cast<int>(http::kDefaultMaxInProgress)));
  Release();
  for (auto& client : clients) client.join();
  for (std::size_t i = 0; i < stalled.size(); ++i) {
    bool closed = false;
    const auto reply = ParseReply(stalled[i]->ReadUntilClosed(5s, &closed));
    EXPECT_EQ(reply.status, i % 2 ? 200 : 401);
  }
  ExpectPromptService();
}

TEST_F(HostileClientTest, IdleConnectionsBeyondTheCapMakeRoomForNewOnes) {
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (std::size_t i = 0; i < 2 * kMaxConnections; ++i) {
    idle.push_back(std::make_unique<RawConnection>(port_));
  }
  // Past the eviction grace of the idle ones, counted from when the server accepted them,
  // which on a busy machine (a sanitizer build) can be well after they connected.
  std::this_thread::sleep_for(500ms);
  for (int i = 0; i < 5; ++i) ExpectPromptService();
}

TEST_F(HostileClientTest, PeersThatStopReadingOrSendingHoldNeitherSlotsNorBudget) {
  // More readers than slots ask for an answer far larger than the socket buffers and read
  // none of it.
  std::vector<std::unique_ptr<RawConnection>> readers;
  for (std::size_t i = 0; i < http::kDefaultMaxInProgress + 2; ++i) {
    readers.push_back(std::make_unique<RawConnection>(port_));
    readers.back()->Send("GET /large HTTP/1.1\r\nHost: x\r\n" + kAuth + "\r\n");
  }
  // Chunked bodies that stop after their first chunk, more than the budget could hold if each
  // were charged the body limit.
  std::vector<std::unique_ptr<RawConnection>> senders;
  for (int i = 0; i < 4; ++i) {
    senders.push_back(std::make_unique<RawConnection>(port_));
    senders.back()->Send("POST /echo HTTP/1.1\r\nHost: x\r\n" + kAuth +
                         "Transfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n");
  }
  std::this_thread::sleep_for(300ms);
  ExpectPromptService();
  const std::string full = "POST /echo HTTP/1.1\r\nHost: x\r\n" + kAuth +
                           "Content-Length: " + std::to_string(kBodyLimit) + "\r\n\r\n" +
                           std::string(kBodyLimit, 'c');
  EXPECT_EQ(ParseReply(Exchange(port_, full, 5s)).body, std::to_string(kBodyLimit));

  // Neither kind makes progress, so each is closed once its timeout has passed.
  std::this_thread::sleep_for(1500ms);
  for (auto& reader : readers) {
    bool closed = false;
    const std::string got = reader->ReadUntilClosed(10s, &closed);
    EXPECT_TRUE(closed);
    EXPECT_LT(got.size(), kLargeAnswer);
  }
  for (auto& sender : senders) {
    bool closed = false;
    EXPECT_EQ(sender->ReadUntilClosed(10s, &closed), "");
    EXPECT_TRUE(closed);
  }
  ExpectPromptService();
}

}  // namespace
}  // namespace bramble::testing

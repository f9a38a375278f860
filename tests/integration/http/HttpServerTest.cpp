// The HTTP framework over real connections on 127.0.0.1, with a route table of its own.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/core/Base64.h"
#include "platform/http/BasicAuthentication.h"
#include "platform/http/Compression.h"
#include "platform/http/Server.h"
#include "platform/http/StreamBody.h"
#include "tests/integration/http/HandlerGate.h"
#include "tests/integration/http/HttpTestClient.h"

namespace bramble::testing {
namespace {

using namespace std::chrono_literals;

// Decompresses a whole body in one inflate call with Z_FINISH into a fixed 1 MiB buffer.
// windowBits picks the format: -15 reads raw deflate with no zlib header, and 31 (15 + 16) reads a
// gzip wrapper. Any result other than Z_STREAM_END returns a marker string, so a comparison
// against a run of 'a' characters fails visibly instead of crashing. This includes output that
// would not fit in the buffer.
std::string Inflate(const std::string& bytes, int windowBits) {
  z_stream zs{};
  if (inflateInit2(&zs, windowBits) != Z_OK) return "<init failed>";
  // 1 << 20 is 1048576 bytes, far above the largest body the tests compress (2000 bytes).
  std::string out(1 << 20, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&zs, Z_FINISH);
  // Trimmed to what was actually produced before the result is judged, so a successful stream
  // returns exactly its decoded bytes.
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return result == Z_STREAM_END ? out : "<inflate failed>";
}

// A server with the three stages in their usual order and a few routes made for the tests.
class HttpServerTest : public ::testing::Test {
 protected:
  // Authentication runs on the request head before routing, as the tests show: /missing without
  // credentials gets 401, not 404. The validator compares both strings exactly, so "Admin" is
  // refused.
  void SetUp() override {
    http::BasicAuthConfig auth;
    // Only the root itself is exempt. "/missing" also begins with "/" yet is still challenged, so
    // this is not a plain prefix match.
    auth.skippedPaths = {"/"};
    server_.UseOnHead(
        http::BasicAuthentication(auth, [](const std::string& user, const std::string& password) {
          return user == "admin" && password == "plovr";
        }));
    server_.Use(http::Compression());
    server_.Use(http::StreamBody());

    server_.Get("/", [](http::Request&, http::Response& res) { res.Send("status"); });
    // Marked Immediate. The concurrency test relies on this route answering even while every
    // in-progress slot is taken.
    server_.Get(
        "/quick", [](http::Request&, http::Response& res) { res.Send("quick"); },
        http::HandlerSpeed::Immediate);
    // Watches its client for up to a second and tells whether it went away.
    server_.Get("/watch", [this](http::Request& req, http::Response& res) {
      const auto hook = req.ClientGone().OnFire([] {});
      // 100 polls of 10 ms give about one second of watching. The loop ends early once ClientGone
      // has fired.
      for (int i = 0; i < 100 && !req.ClientGone().Fired(); ++i) std::this_thread::sleep_for(10ms);
      // Recorded in watched_ so the test thread can wait for each request's outcome in order.
      watched_.push(req.ClientGone().Fired() ? "gone" : "here");
      res.Send("watched");
    });
    server_.Get("/text", [](http::Request& req, http::Response& res) {
      // Sends n copies of 'a', so /text?n=1025 yields a 1025-byte body. The compression cases use
      // this to sit just above or below the size threshold.
      res.Send(std::string(std::stoul(req.Query("n")), 'a'));
    });
    server_.Post("/echo", [](http::Request& req, http::Response& res) {
      // Answers with the body length rather than the body, so a 3 MiB upload is checked by the
      // short reply "3145728".
      res.Send(std::to_string(req.Body().size()));
    });
    server_.Get("/stream", [](http::Request&, http::Response& res) {
      std::string bytes(5000, 'b');
      // A NUL inside the data checks that the streamed body is copied as binary and not cut at the
      // first zero byte.
      bytes[10] = '\0';
      res.SendStream(std::make_unique<std::istringstream>(bytes));
    });
    // A stream too large to go out in one piece, with more header fields than one write takes.
    server_.Get("/many-headers", [](http::Request&, http::Response& res) {
      for (int i = 0; i < 60; ++i) res.SetHeader("x-field-" + std::to_string(i), std::to_string(i));
      res.SendStream(std::make_unique<std::istringstream>(std::string(300000, 'm')));
    });
    server_.Get("/typed-stream", [](http::Request&, http::Response& res) {
      // Explicit values set here must survive. The test expects them in place of the stream
      // defaults, application/octet-stream and attachment.
      res.ContentType("application/json").SetHeader("Content-Disposition", "inline");
      res.SendStream(std::make_unique<std::istringstream>("{}"));
    });
    server_.Get("/header", [](http::Request& req, http::Response& res) {
      // The query value arrives decoded, so CR and LF characters can reach SetHeader. The
      // injection test expects each of them turned into a space.
      res.SetHeader("x-response", req.Query("v")).Send("h");
    });
    server_.Get("/throw", [](http::Request&, http::Response& res) {
      // The content type is set before the throw, yet the test expects the framework's 500 reply
      // as text/plain. The error answer therefore replaces what the handler had set.
      res.ContentType("application/json");
      throw std::runtime_error("boom");
    });
    server_.Get("/throw-after-409", [](http::Request&, http::Response& res) {
      // The reply is already sent before the throw, and the test expects the 409 "conflict" to
      // reach the client unchanged.
      res.Status(409).Send("conflict");
      throw std::runtime_error("boom");
    });
    server_.Get("/block", [this](http::Request&, http::Response& res) {
      // Blocks this handler, and so keeps its in-progress slot, until the test calls Release.
      gate_.Hold();
      res.Send("released");
    });

    http::ServerOptions options;
    options.address = "127.0.0.1";
    // One second to receive a complete request head. ClosesAConnectionThatSendsNoCompleteRequest
    // checks the close falls between 800 ms and 5 s.
    options.headerTimeout = 1s;
    // No port is set in the options. The tests expect Port() to report a nonzero port afterwards,
    // and the callback to have run exactly once.
    server_.Start(options, [this] { ++listenCalls_; });
    port_ = server_.Port();
  }

  // Opens the gate first so no /block handler is still held when the server stops, even after a
  // test has failed midway.
  void TearDown() override {
    Release();
    server_.Stop();
  }

  void Release() { gate_.Release(); }

  // What /watch saw, one entry per request.
  struct Outcomes {
    std::mutex mutex;
    std::condition_variable added;
    std::vector<std::string> list;
    void push(std::string outcome) {
      std::lock_guard lock(mutex);
      list.push_back(std::move(outcome));
      added.notify_all();
    }
    // Waits up to 5 s for the entry at position index and returns "none" on timeout, so a missing
    // outcome fails the EXPECT with a readable value. The predicate form also covers an entry
    // pushed before the wait began.
    std::string WaitForNext(std::size_t index) {
      std::unique_lock lock(mutex);
      added.wait_for(lock, 5s, [&] { return list.size() > index; });
      return list.size() > index ? list[index] : "none";
    }
  } watched_;

  http::Server server_;
  std::uint16_t port_ = 0;
  // Counted by the Start callback and read from the test body.
  std::atomic<int> listenCalls_{0};
  // Shared by every /block handler and the test thread. WaitForHeld tells how many handlers are
  // parked in it.
  testing::HandlerGate gate_;
};

TEST_F(HttpServerTest, ListensOnAnEphemeralPortAndNotifiesOnce) {
  EXPECT_NE(port_, 0);
  EXPECT_EQ(listenCalls_, 1);
  const auto reply = Fetch(port_, "GET", "/");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "status");
  // Each reply closes its connection, which is why the client reads until close to find the end of
  // a reply.
  EXPECT_EQ(reply.headers.Get("Connection"), "close");
}

TEST_F(HttpServerTest, BasicAuthentication) {
  const std::string good = BasicCredentials("admin", "plovr");
  // The table also pins lesser-known rules. The scheme word matches in any case. Credentials may
  // come from an Authorization query parameter. A password containing a colon is cut at that
  // colon, so "plovr:more" passes. Missing colons and bad base64 give 500.
  struct Case {
    const char* what;
    std::string target;
    HeaderList headers;
    int status;
    std::string body;  // empty: only the status is checked
  } cases[] = {
      {"no credentials", "/text?n=1", {}, 401, "Authorization not found"},
      {"bearer scheme",
       "/text?n=1",
       {{"Authorization", "Bearer abc"}},
       401,
       "Invalid authorization type"},
      {"scheme word alone",
       "/text?n=1",
       {{"Authorization", "Basic"}},
       401,
       "Invalid authorization type"},
      {"blank header", "/text?n=1", {{"Authorization", "   "}}, 401, "Authorization not found"},
      {"valid", "/text?n=1", {{"Authorization", good}}, 200, "a"},
      {"scheme in capitals",
       "/text?n=1",
       {{"Authorization", "BASIC " + bramble::Base64Encode("admin:plovr")}},
       200,
       "a"},
      {"credentials in the query",
       "/text?n=1&Authorization=Basic%20" + bramble::Base64Encode("admin:plovr"),
       {},
       200,
       "a"},
      {"user differs in case",
       "/text?n=1",
       {{"Authorization", BasicCredentials("Admin", "plovr")}},
       401,
       "Unauthorized"},
      {"wrong password",
       "/text?n=1",
       {{"Authorization", BasicCredentials("admin", "x")}},
       401,
       "Unauthorized"},
      {"password cut at its first colon",
       "/text?n=1",
       {{"Authorization", BasicCredentials("admin", "plovr:more")}},
       200,
       "a"},
      {"no colon",
       "/text?n=1",
       {{"Authorization", "Basic " + bramble::Base64Encode("adminplovr")}},
       500,
       ""},
      {"not base64", "/text?n=1", {{"Authorization", "Basic ***"}}, 500, ""},
      {"unknown path with credentials", "/missing", {{"Authorization", good}}, 404, "Not Found"},
      {"unknown path without credentials", "/missing", {}, 401, "Authorization not found"},
      {"skipped path", "/", {}, 200, "status"},
      {"skipped path, wrong credentials",
       "/",
       {{"Authorization", BasicCredentials("x", "y")}},
       200,
       "status"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto reply = Fetch(port_, "GET", c.target, c.headers);
    EXPECT_EQ(reply.status, c.status);
    if (!c.body.empty()) {
      EXPECT_EQ(reply.body, c.body);
    }
    // A 500 has no fixed text in the table, but it must still carry some message.
    if (c.status == 500) {
      EXPECT_FALSE(reply.body.empty());
    }
    // Only the "Authorization not found" answers carry the challenge. The "Invalid authorization
    // type" and "Unauthorized" 401s must have no WWW-Authenticate header at all.
    const bool challenged = c.body == "Authorization not found";
    EXPECT_EQ(reply.headers.Get("WWW-Authenticate"),
              challenged ? "Basic realm=\"Enter credentials\"" : "");
  }
}

TEST_F(HttpServerTest, FrameworkAnswers) {
  const HeaderList auth = {{"Authorization", BasicCredentials("admin", "plovr")}};
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* body;
  } cases[] = {
      {"POST", "/", 405, "Method Not Allowed"},
      {"GET", "/echo", 405, "Method Not Allowed"},
      {"GET", "/nowhere", 404, "Not Found"},
      {"GET", "/throw", 500, "Internal Application Error"},
      {"GET", "/throw-after-409", 409, "conflict"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // Credentials go with every case, so the 404 and 405 answers are not masked by a 401.
    const auto reply = Fetch(port_, c.method, c.target, auth);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
    // Every framework-made answer, the 500 included, is expected as text/plain.
    EXPECT_EQ(reply.headers.Get("Content-Type"), "text/plain");
  }
}

TEST_F(HttpServerTest, HeaderValuesCannotBreakTheResponse) {
  // %0D%0A decodes to CR LF. The value therefore tries to end the header line, add its own field
  // and start a body.
  const auto reply = Fetch(port_, "GET", "/header?v=a%0D%0AX-Injected:%201%0D%0A%0D%0Abody",
                           {{"Authorization", BasicCredentials("admin", "plovr")}});
  EXPECT_EQ(reply.status, 200);
  EXPECT_FALSE(reply.headers.Has("X-Injected"));
  // Each CR and each LF becomes one space. "a" plus two spaces, "X-Injected: 1", four spaces and
  // "body" make this value, and no extra field appears.
  EXPECT_EQ(reply.headers.Get("x-response"), "a  X-Injected: 1    body");
  EXPECT_EQ(reply.body, "h");
}

// The cases trace the rule. 1024 bytes goes out as is and 1025 is compressed, so only bodies over
// 1024 bytes qualify. Deflate wins when both encodings are offered. Accept-Encoding is trimmed and
// matched in any case (" GZIP "). An unsupported coding such as br sends the body uncompressed.
TEST_F(HttpServerTest, CompressesLongTextBodies) {
  struct Case {
    std::size_t length;
    const char* acceptEncoding;
    const char* encoding;  // "" = sent as is
  } cases[] = {
      {1024, "gzip, deflate", ""},
      {1025, "deflate", "deflate"},
      {2000, "gzip, deflate", "deflate"},
      {2000, "gzip", "gzip"},
      {2000, " GZIP ", "gzip"},
      {2000, "br", ""},
      {2000, "", ""},
  };
  const std::string auth = BasicCredentials("admin", "plovr");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " bytes, Accept-Encoding '" + c.acceptEncoding + "'");
    HeaderList headers = {{"Authorization", auth}};
    // An empty acceptEncoding means the header is left out entirely, not sent blank.
    if (*c.acceptEncoding) headers.emplace_back("Accept-Encoding", c.acceptEncoding);
    const auto reply = Fetch(port_, "GET", "/text?n=" + std::to_string(c.length), headers);
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.headers.Get("Content-Encoding"), c.encoding);
    // Content-Length must describe the bytes on the wire, that is, the compressed size whenever an
    // encoding was applied.
    EXPECT_EQ(reply.headers.Get("Content-Length"), std::to_string(reply.body.size()));
    const std::string expected(c.length, 'a');
    const std::string encoding = c.encoding;
    // The server's "deflate" is raw deflate without a zlib header, hence -15. 31 expects a gzip
    // wrapper.
    const int windowBits = encoding == "deflate" ? -15 : 31;
    EXPECT_EQ(encoding.empty() ? reply.body : Inflate(reply.body, windowBits), expected);
  }
}

TEST_F(HttpServerTest, StreamBodies) {
  const std::string auth = BasicCredentials("admin", "plovr");
  const auto plain =
      Fetch(port_, "GET", "/stream", {{"Authorization", auth}, {"Accept-Encoding", "deflate"}});
  ASSERT_EQ(plain.status, 200);
  std::string expected(5000, 'b');
  expected[10] = '\0';
  EXPECT_EQ(plain.body, expected);  // streams are never compressed
  EXPECT_EQ(plain.headers.Get("Content-Encoding"), "");
  EXPECT_EQ(plain.headers.Get("Content-Length"), "5000");
  EXPECT_EQ(plain.headers.Get("Content-Type"), "application/octet-stream");
  EXPECT_EQ(plain.headers.Get("Content-Disposition"), "attachment");

  const auto typed = Fetch(port_, "GET", "/typed-stream", {{"Authorization", auth}});
  EXPECT_EQ(typed.body, "{}");
  EXPECT_EQ(typed.headers.Get("Content-Type"), "application/json");
  EXPECT_EQ(typed.headers.Get("Content-Disposition"), "inline");

  // 60 fields plus a 300000-byte stream make both the head and the body too large for a single
  // write. All of them must arrive intact.
  const auto many = Fetch(port_, "GET", "/many-headers", {{"Authorization", auth}});
  EXPECT_EQ(many.body, std::string(300000, 'm'));
  for (int i = 0; i < 60; ++i) {
    EXPECT_EQ(many.headers.Get("x-field-" + std::to_string(i)), std::to_string(i));
  }
}

TEST_F(HttpServerTest, RefusesRequestsBeyondThirtyTwoInProgress) {
  const std::string auth = BasicCredentials("admin", "plovr");
  std::vector<std::thread> clients;
  // Sized once before any thread starts, so each thread's reference to its own element stays
  // valid.
  std::vector<HttpReply> replies(http::kDefaultMaxInProgress);
  clients.reserve(replies.size());
  for (auto& reply : replies) {
    clients.emplace_back([&, this] {
      reply = Fetch(port_, "GET", "/block", {{"Authorization", auth}});
    });
  }
  // Waits until all 32 handlers are parked inside Hold, so every slot is taken before the next
  // request is made.
  ASSERT_TRUE(gate_.WaitForHeld(32));
  // "/" needs no credentials, so this request passes authentication and reaches the slot check,
  // where it is refused.
  const auto refused = Fetch(port_, "GET", "/", {});
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.body,
            "Maximum number of concurrent connections exceeded.  Please try again later");
  // Credentials are checked before a slot is looked for, and a route answered from memory
  // needs none: neither waits for the 32 to end.
  EXPECT_EQ(Fetch(port_, "GET", "/quick").status, 401);
  EXPECT_EQ(Fetch(port_, "GET", "/quick", {{"Authorization", auth}}).body, "quick");

  Release();
  for (auto& client : clients) client.join();
  for (const auto& reply : replies) EXPECT_EQ(reply.body, "released");
  // After the held handlers finish, their slots are available to new requests again.
  EXPECT_EQ(Fetch(port_, "GET", "/").status, 200);  // the slots are free again
  EXPECT_EQ(Fetch(port_, "GET", "/quick", {{"Authorization", auth}}).body, "quick");
}

TEST_F(HttpServerTest, FiresClientGoneOnlyForAClientThatLeaves) {
  const std::string request =
      "GET /watch HTTP/1.1\r\nHost: x\r\nAuthorization: " + BasicCredentials("admin", "plovr") +
      "\r\n\r\n";
  struct Case {
    const char* what;
    std::string extra;  // sent after the request; empty: nothing
    bool leaves;        // shuts its side down (the end of its stream) after sending
    const char* seen;
  } cases[] = {
      {"stays silent", "", false, "here"},
      {"sends more bytes", "more", false, "here"},
      {"closes its side", "", true, "gone"},
      {"sends more, then closes", "more", true, "here"},  // the bytes end the watch first
  };
  std::size_t index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh connection per case, so one case's half-close cannot affect the next.
    RawConnection client(port_);
    client.Send(request);
    if (!c.extra.empty()) {
      // Without this pause the extra bytes could arrive along with the request, before the handler
      // is watching.
      std::this_thread::sleep_for(100ms);  // the handler is watching by then
      client.Send(c.extra);
    }
    // Half-closes: the server sees the end of the stream while the client can still read the
    // reply.
    if (c.leaves) client.ShutdownSend();
    // index advances once per case, matching the single /watch request each case makes.
    EXPECT_EQ(watched_.WaitForNext(index++), c.seen);
    bool closed = false;
    // The connection must still be closed by the server after the reply, whether or not the client
    // left.
    const auto reply = ParseReply(client.ReadUntilClosed(5s, &closed));
    EXPECT_TRUE(closed);
    EXPECT_EQ(reply.body, "watched");
  }
}

TEST_F(HttpServerTest, ClosesAConnectionThatSendsNoCompleteRequest) {
  RawConnection connection(port_);
  connection.Send("GET / HTTP/1.1\r\nHost: x\r\n");  // never finished
  const auto start = std::chrono::steady_clock::now();
  bool closed = false;
  const std::string received = connection.ReadUntilClosed(10s, &closed);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(closed);
  // Nothing at all is sent back: the server drops the incomplete request without an error reply.
  EXPECT_EQ(received, "");
  EXPECT_GE(waited, 800ms);
  EXPECT_LT(waited, 5s);
  // The timed-out connection leaves the server able to answer new requests.
  EXPECT_EQ(Fetch(port_, "GET", "/").status, 200);
}

TEST_F(HttpServerTest, SizeLimits) {
  const std::string auth = "Authorization: " + BasicCredentials("admin", "plovr") + "\r\n";
  // A body announced beyond 64 MiB is refused from its header alone: none of it is sent.
  const auto tooLarge = ParseReply(Exchange(
      port_, "POST /echo HTTP/1.1\r\nHost: x\r\n" + auth + "Content-Length: 67108865\r\n\r\n"));
  EXPECT_EQ(tooLarge.status, 413);

  const auto headers =
      ParseReply(Exchange(port_, "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " +
                                     std::string(std::size_t{65} * 1024, 'h') + "\r\n\r\n"));
  EXPECT_EQ(headers.status, 431);

  // Bodies well above the parser's usual 1 MiB are accepted.
  const auto big =
      Fetch(port_, "POST", "/echo", {{"Authorization", BasicCredentials("admin", "plovr")}},
            std::string(3 << 20, 'x'));
  EXPECT_EQ(big.status, 200);
  EXPECT_EQ(big.body, std::to_string(3 << 20));
}

TEST_F(HttpServerTest, AnswersExpectContinue) {
  RawConnection connection(port_);
  connection.Send(
      "POST /echo HTTP/1.1\r\nHost: x\r\nAuthorization: " + BasicCredentials("admin", "plovr") +
      "\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n");
  bool closed = false;
  // The connection stays open here, so this read ends on its 500 ms timeout holding only the
  // interim reply.
  const std::string interim = connection.ReadUntilClosed(500ms, &closed);
  // rfind at position 0 is a prefix test: the reply must start with the 100 Continue status line.
  EXPECT_EQ(interim.rfind("HTTP/1.1 100 Continue\r\n", 0), 0u) << interim;
  connection.Send("abc");
  // The interim bytes were already consumed, so this read holds only the final response to the
  // three-byte body.
  const auto reply = ParseReply(connection.ReadUntilClosed(5s, &closed));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "3");
}

}  // namespace
}  // namespace bramble::testing

// What the server reports about each request, and its graceful stop, over real connections.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/http/BasicAuthentication.h"
#include "platform/http/Server.h"
#include "tests/integration/http/HandlerGate.h"
#include "tests/integration/http/HttpTestClient.h"

namespace bramble::testing {
namespace {

using namespace std::chrono_literals;

class DrainAndRecordsTest : public ::testing::Test {
 protected:
  // Credentials admin/plovr are checked on the head for every path except "/". The default of 32
  // slots is lowered to 1 by the refusal test, so that a single held request fills them.
  void StartServer(std::size_t maxInProgress = 32) {
    http::BasicAuthConfig auth;
    auth.skippedPaths = {"/"};
    server_.UseOnHead(
        http::BasicAuthentication(auth, [](const std::string& user, const std::string& password) {
          return user == "admin" && password == "plovr";
        }));
    server_.Get("/ok", [](http::Request&, http::Response& res) { res.Send("fine"); });
    server_.Post("/ok", [](http::Request&, http::Response& res) { res.Send("fine"); });
    // /block and /block-large wait inside gate_ until Release, which keeps their requests counted
    // as in progress.
    server_.Get("/block", [this](http::Request&, http::Response& res) {
      gate_.Hold();
      res.Send("released");
    });
    // An answer too large to go out at once: its rest is written by the I/O thread.
    server_.Get("/block-large", [this](http::Request&, http::Response& res) {
      gate_.Hold();
      res.Send(std::string(8u << 20, 'r'));
    });
    // Works until told that its client is gone, as a database query would.
    server_.Get("/long", [this](http::Request& req, http::Response& res) {
      const auto hook = req.ClientGone().OnFire([] {});
      gate_.Hold();  // counted as held; the gate is already open in the tests that use it
      // The loop polls every 10 ms for at most 2000 rounds, about 20 s. cancelled_ counts only
      // handlers whose client-gone signal fired before they answered.
      for (int i = 0; i < 2000 && !req.ClientGone().Fired(); ++i) std::this_thread::sleep_for(10ms);
      if (req.ClientGone().Fired()) ++cancelled_;
      res.Send("done");
    });

    http::ServerOptions options;
    options.address = "127.0.0.1";
    // These limits choose the outcomes tested below: the 2000-byte X-Big header exceeds
    // headerLimit 1024 and gives 431, and Content-Length 5000 exceeds bodyLimit 1000 and gives
    // 413.
    options.headerTimeout = 2s;
    options.headerLimit = 1024;
    options.bodyLimit = 1000;
    options.maxInProgress = maxInProgress;
    // The callback runs on server threads. mutex_ guards records_, and added_ wakes WaitForRecords
    // on each new record.
    options.onRequestDone = [this](const http::RequestRecord& record) {
      std::lock_guard lock(mutex_);
      records_.push_back(record);
      added_.notify_all();
    };
    server_.Start(options);
    port_ = server_.Port();
  }

  // Releasing the gate first means that no handler is still held in gate_ when the server stops.
  void TearDown() override {
    gate_.Release();
    server_.Stop();
  }

  // The records reported so far, once there are `count` of them (or after a few seconds).
  std::vector<http::RequestRecord> WaitForRecords(std::size_t count) {
    std::unique_lock lock(mutex_);
    // On timeout this returns whatever has arrived, so callers check the size themselves; a count
    // of 0 returns every record at once.
    added_.wait_for(lock, 5s, [&] { return records_.size() >= count; });
    return records_;
  }

  http::Server server_;
  std::uint16_t port_ = 0;
  HandlerGate gate_;
  std::atomic<int> cancelled_{0};
  std::mutex mutex_;
  std::condition_variable added_;
  std::vector<http::RequestRecord> records_;
};

// extraHeaders must end each header with CRLF. The final CRLF closes the head, and no body
// follows.
std::string Request(const std::string& method, const std::string& target,
                    const std::string& extraHeaders = {}) {
  return method + " " + target + " HTTP/1.1\r\nHost: x\r\n" + extraHeaders + "\r\n";
}

TEST_F(DrainAndRecordsTest, EachRequestIsReportedOnceWithItsOutcome) {
  StartServer();
  const std::string auth = "Authorization: " + BasicCredentials("admin", "plovr") + "\r\n";
  struct Case {
    const char* what;
    std::string raw;
    int status;
    std::string method;
    std::string target;
    std::string user;
    bool wholeRequestCounted;  // bytesIn must equal what was sent
  } cases[] = {
      {"answered", Request("GET", "/ok", auth), 200, "GET", "/ok", "admin", true},
      {"refused by the credential stage", Request("GET", "/ok"), 401, "GET", "/ok", "", true},
      {"unknown route", Request("GET", "/nothing?x=1", auth), 404, "GET", "/nothing?x=1", "admin",
       true},
      {"body too large", Request("POST", "/ok", auth + "Content-Length: 5000\r\n"), 413, "POST",
       "/ok", "", false},
      {"head too large", Request("GET", "/ok", "X-Big: " + std::string(2000, 'b') + "\r\n"), 431,
       "", "", "", false},
      {"client gone before its body",
       Request("POST", "/ok", auth + "Content-Length: 100\r\n") + "0123456789", 0, "POST", "/ok",
       "", false},
  };
  // A connection that never sends a head is not reported.
  { RawConnection silent(port_); }
  // Each case adds exactly one record, so after case i there must be i + 1 of them, and the newest
  // is checked. Had the silent connection been reported, every count would be one higher.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    std::string reply;
    // A status of 0 marks a connection closed before its body is complete. No reply is read, so
    // reply stays empty and bytesOut is expected to be 0.
    if (c.status == 0) {
      RawConnection connection(port_);
      connection.Send(c.raw);
    } else {
      reply = Exchange(port_, c.raw);
    }
    const auto records = WaitForRecords(i + 1);
    ASSERT_EQ(records.size(), i + 1);
    const http::RequestRecord& record = records.back();
    EXPECT_EQ(record.status, c.status);
    EXPECT_EQ(record.method, c.method);
    EXPECT_EQ(record.target, c.target);
    EXPECT_EQ(record.user, c.user);
    EXPECT_EQ(record.peer, "127.0.0.1");
    EXPECT_EQ(record.refusal, http::Refusal::None);
    EXPECT_EQ(record.bytesOut, reply.size());
    // For cases the server cuts short, it stops reading early, so bytesIn is not compared with
    // what was sent.
    if (c.wholeRequestCounted) {
      EXPECT_EQ(record.bytesIn, c.raw.size());
    }
    EXPECT_GT(record.duration.count(), 0);
    EXPECT_LE(record.accepted, std::chrono::system_clock::now());
    if (c.status == 401) {
      EXPECT_FALSE(record.answerHeaders.Get("WWW-Authenticate").empty());
    }
  }
  // After a short pause the total must still equal the number of cases, so no late or duplicate
  // record appeared.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(WaitForRecords(0).size(), std::size(cases));
}

// With one slot, the held /block request takes it and /ok is refused with 500. Only that refusal
// is recorded, because /block finishes after Release.
TEST_F(DrainAndRecordsTest, ARequestBeyondTheLimitIsReportedAsRefused) {
  StartServer(1);
  const HeaderList auth = {{"Authorization", BasicCredentials("admin", "plovr")}};
  auto held = std::async(std::launch::async, [&] { return Fetch(port_, "GET", "/block", auth); });
  ASSERT_TRUE(gate_.WaitForHeld(1));
  EXPECT_EQ(Fetch(port_, "GET", "/ok", auth).status, 500);
  const auto records = WaitForRecords(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].status, 500);
  EXPECT_EQ(records[0].refusal, http::Refusal::TooManyRequests);
  gate_.Release();
  EXPECT_EQ(held.get().status, 200);
}

TEST_F(DrainAndRecordsTest, DrainLetsRequestsInProgressFinishAndTakesNoNewOnes) {
  StartServer();
  const HeaderList auth = {{"Authorization", BasicCredentials("admin", "plovr")}};
  const std::vector<std::pair<std::string, std::string>> routes = {
      {"/block", "released"}, {"/block", "released"}, {"/block-large", std::string(8u << 20, 'r')}};
  std::vector<std::future<HttpReply>> inFlight;
  for (const auto& route : routes) {
    inFlight.push_back(
        std::async(std::launch::async, [&] { return Fetch(port_, "GET", route.first, auth); }));
  }
  ASSERT_TRUE(gate_.WaitForHeld(3));
  RawConnection idle(port_);  // has not sent its head: closed by the drain
  auto drained = std::async(std::launch::async, [&] { return server_.Drain(20s); });

  bool closed = false;
  // The idle connection gets no bytes and sees the close, because the drain shuts connections that
  // have not sent a head.
  EXPECT_EQ(idle.ReadUntilClosed(5s, &closed), "");
  EXPECT_TRUE(closed);
  // While the drain runs, new connections are refused, so the RawConnection constructor throws.
  EXPECT_THROW(RawConnection late(port_), std::runtime_error);
  EXPECT_EQ(server_.Load().inProgress, 3u);

  gate_.Release();
  for (std::size_t i = 0; i < routes.size(); ++i) {
    const auto answer = inFlight[i].get();
    EXPECT_EQ(answer.status, 200);
    // Sizes are compared before contents so that a mismatch does not print 8 MiB. The large answer
    // shows the rest written by the I/O thread still goes out during the drain.
    EXPECT_EQ(answer.body.size(), routes[i].second.size());
    EXPECT_TRUE(answer.body == routes[i].second);
  }
  EXPECT_TRUE(drained.get());
  EXPECT_EQ(WaitForRecords(3).size(), 3u);
  EXPECT_EQ(server_.Load().openConnections, 0u);
}

// The gate is opened first, so /long handlers pass Hold at once while still being counted as held.
// Drain(200ms) ends long before their 20 s loop, so it returns false and must have signalled both
// handlers by then, making cancelled_ 2.
TEST_F(DrainAndRecordsTest, DrainPastItsLimitTellsTheHandlersTheirClientIsGone) {
  StartServer();
  gate_.Release();
  const HeaderList auth = {{"Authorization", BasicCredentials("admin", "plovr")}};
  std::vector<std::future<HttpReply>> inFlight;
  for (int i = 0; i < 2; ++i) {
    inFlight.push_back(
        std::async(std::launch::async, [&] { return Fetch(port_, "GET", "/long", auth); }));
  }
  ASSERT_TRUE(gate_.WaitForHeld(2));
  EXPECT_FALSE(server_.Drain(200ms));
  EXPECT_EQ(cancelled_, 2);
  for (auto& reply : inFlight) reply.get();  // answered or cut off; either way they end
  EXPECT_EQ(server_.Load().openConnections, 0u);
  EXPECT_EQ(WaitForRecords(2).size(), 2u);  // reported by the time the drain returned
}

}  // namespace
}  // namespace bramble::testing

// The pool's rules, with stand-in sessions that count their resets and closes.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/data/connection/ConnectionPool.h"

namespace bramble {
namespace {

using namespace std::chrono_literals;

struct Counts {
  int resets = 0;
  int closed = 0;
};

class FakeSession : public drivers::Connection {
 public:
  explicit FakeSession(Counts& counts) : counts_(counts) {}
  ~FakeSession() override { ++counts_.closed; }
  void Execute(const std::string&, drivers::ResultSink*) override {}
  bool Reset() noexcept override {
    ++counts_.resets;
    return resetWorks;
  }
  bool Reusable() noexcept override { return alive && !Broken(); }
  bool ResetDone() noexcept override { return resetDone; }
  void Break() { MarkBroken(); }

  bool resetWorks = true;
  bool resetDone = true;
  bool alive = true;

 private:
  Counts& counts_;
};

ConnectionPoolLimits Limits(int perKey, int total, std::chrono::seconds idle = 60s,
                            std::chrono::seconds age = 600s) {
  ConnectionPoolLimits limits;
  limits.idlePerKey = perKey;
  limits.idleTotal = total;
  limits.idleTime = idle;
  limits.maxAge = age;
  return limits;
}

class ConnectionPoolTest : public ::testing::Test {
 protected:
  // A new session, with a non-owning pointer to it for checks after it was handed over.
  ConnectionPool::Session New(FakeSession** raw = nullptr) {
    auto session = std::make_unique<FakeSession>(counts_);
    if (raw) *raw = session.get();
    return session;
  }

  Counts counts_;  // outlives the pool, which closes what it holds when it goes
  ConnectionPool pool_;
  const std::string a_ = "key a", b_ = "key b";
};

TEST_F(ConnectionPoolTest, OffUntilEnabledAndWithAnIdleLimitOfZero) {
  for (auto limits : {std::optional<ConnectionPoolLimits>{}, std::optional(Limits(0, 64)),
                      std::optional(Limits(32, 0))}) {
    if (limits) pool_.SetLimits(*limits);
    EXPECT_FALSE(pool_.Enabled());
    const int closed = counts_.closed;
    pool_.Give(a_, New());
    EXPECT_EQ(counts_.closed, closed + 1);
    EXPECT_EQ(pool_.Take(a_), nullptr);
  }
  EXPECT_EQ(counts_.resets, 0);  // closed at once, as without a pool: no reset round trip
}

TEST_F(ConnectionPoolTest, HandsASessionOnlyToItsExactParameterSetNewestFirst) {
  pool_.SetLimits(Limits(8, 8));
  const drivers::ConnectParams base{"db.local", 5432, "UTF8",           "sales",
                                    "ann",      "pw", "/lib/libpq.so.5"};
  const std::string key = ConnectionPool::Key("PG", base);
  const std::vector<std::function<void(std::string&, drivers::ConnectParams&)>> changes = {
      [](auto& id, auto&) { id = "MySQL"; },
      [](auto&, auto& p) { p.server = "db.local2"; },
      [](auto&, auto& p) { p.port = 5433; },
      [](auto&, auto& p) { p.characterSet = "WIN1252"; },
      [](auto&, auto& p) { p.database = "sales2"; },
      [](auto&, auto& p) { p.userName = "Ann"; },
      [](auto&, auto& p) { p.password = "pw "; },
      [](auto&, auto& p) { p.vendorLib = ""; },
      // values that run into each other must not make the same key
      [](auto&, auto& p) {
        p.userName = "annp";
        p.password = "w";
      },
  };
  FakeSession *older = nullptr, *newer = nullptr;
  pool_.Give(key, New(&older));
  pool_.Give(key, New(&newer));
  for (const auto& change : changes) {
    std::string id = "PG";
    drivers::ConnectParams p = base;
    change(id, p);
    const std::string other = ConnectionPool::Key(id, p);
    EXPECT_NE(other, key);
    EXPECT_EQ(pool_.Take(other), nullptr);
  }
  EXPECT_EQ(pool_.Take(key).get(), newer);
  EXPECT_EQ(pool_.Take(key).get(), older);
  EXPECT_EQ(pool_.Take(key), nullptr);
  EXPECT_EQ(counts_.resets, 2);
}

TEST_F(ConnectionPoolTest, PassesOverNewerSessionsWhoseResetIsStillRunning) {
  pool_.SetLimits(Limits(8, 8));
  FakeSession *oldest = nullptr, *middle = nullptr, *newest = nullptr;
  pool_.Give(a_, New(&oldest));
  pool_.Give(a_, New(&middle));
  pool_.Give(a_, New(&newest));
  pool_.Give(b_, New());
  middle->resetDone = newest->resetDone = false;
  EXPECT_EQ(pool_.Take(a_).get(), oldest);
  // None finished: the newest all the same (its reset is waited for).
  EXPECT_EQ(pool_.Take(a_).get(), newest);
  EXPECT_EQ(pool_.Take(a_).get(), middle);
  EXPECT_EQ(pool_.Take(a_), nullptr);
}

TEST_F(ConnectionPoolTest, ABrokenUnresettableOrDeadSessionIsClosedNeverHandedOut) {
  pool_.SetLimits(Limits(8, 8));
  FakeSession* session = nullptr;

  auto broken = New(&session);
  session->Break();
  pool_.Give(a_, std::move(broken));
  EXPECT_EQ(counts_.resets, 0);  // not even reset
  EXPECT_EQ(counts_.closed, 1);

  auto unresettable = New(&session);
  session->resetWorks = false;
  pool_.Give(a_, std::move(unresettable));
  EXPECT_EQ(counts_.closed, 2);
  EXPECT_EQ(pool_.IdleCount(), 0u);

  // the server dropped it while it was idle: found out when it is taken
  pool_.Give(a_, New(&session));
  session->alive = false;
  EXPECT_EQ(pool_.Take(a_), nullptr);
  EXPECT_EQ(counts_.closed, 3);
}

TEST_F(ConnectionPoolTest, KeepsTheNewestSessionsWithinThePerKeyAndTotalLimits) {
  pool_.SetLimits(Limits(2, 3));
  FakeSession *a1, *a2, *b1, *b2;
  pool_.Give(a_, New(&a1));
  pool_.Give(a_, New(&a2));
  pool_.Give(a_, New());  // over the per-key limit: closed without a reset
  EXPECT_EQ(counts_.closed, 1);
  EXPECT_EQ(counts_.resets, 2);
  pool_.Give(b_, New(&b1));
  pool_.Give(b_, New(&b2));  // over the total: the session idle longest (a1) makes room
  EXPECT_EQ(counts_.closed, 2);
  EXPECT_EQ(pool_.IdleCount(), 3u);

  pool_.SetLimits(Limits(1, 1));  // lower limits close what no longer fits
  EXPECT_EQ(pool_.IdleCount(), 1u);
  EXPECT_EQ(pool_.Take(a_), nullptr);
  EXPECT_EQ(pool_.Take(b_).get(), b2);

  pool_.Give(a_, New());
  pool_.SetLimits(Limits(0, 1));  // off: everything idle is closed
  EXPECT_EQ(pool_.IdleCount(), 0u);
  EXPECT_EQ(counts_.closed, 6);
}

TEST_F(ConnectionPoolTest, TheReaperClosesSessionsIdleOrOpenTooLong) {
  for (auto limits : {Limits(8, 8, 1s, 600s), Limits(8, 8, 600s, 1s)}) {
    pool_.SetLimits(limits);
    const int closed = counts_.closed;
    const auto start = std::chrono::steady_clock::now();
    pool_.Give(a_, New());
    EXPECT_EQ(pool_.IdleCount(), 1u);
    while (pool_.IdleCount() > 0 && std::chrono::steady_clock::now() - start < 10s)
      std::this_thread::sleep_for(20ms);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(counts_.closed, closed + 1);
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 5s);
  }
}

}  // namespace
}  // namespace bramble

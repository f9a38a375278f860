#pragma once
// The process-wide pool of idle database sessions. A session is only handed to a connection
// whose parameters match the ones it was opened with in every value (driver, server, port,
// database, user name, password, character set, client library), so it only ever serves a
// caller that could have opened it itself. A session is reset when it comes back, so that the
// next user finds it as a new one, and kept only when that worked; kinds without a reliable
// reset are closed instead. Idle sessions are closed by the pool's own reaper thread once they
// have been idle or alive too long.
//
// What each kind's reset clears. Each state named here first is a case of the table in the
// pooled request test (tests/integration/pool), which leaves the state in one request through
// the server and looks for it in the next request on the same session; the states after
// "also" go as well but are not in that table.
// - PostgreSQL (ROLLBACK when in a transaction, then DISCARD ALL): open transaction, SET
//   settings (DateStyle), search_path, custom variables, SET ROLE, temporary tables,
//   prepared statements, advisory locks; also cursors, LISTEN and cached plans.
// - MySQL/MariaDB (the server's connection reset, or for a session opened without a database
//   a change of user to itself, then the database selected again and the starting role taken
//   again): USE of another database (and none selected when the request names none), SET
//   ROLE, user variables, SET SESSION variables (sql_mode, time zone, autocommit), SET NAMES,
//   temporary tables, open transactions, prepared statements, GET_LOCK locks,
//   LAST_INSERT_ID; also table locks, the next transaction's isolation level and the last
//   values of sequences.
// - Firebird, InterBase, SQL Server, SQLite: no reset; their sessions are closed.
//
// The pool is off (every session closed when given back) until SetLimits enables it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/data/drivers/Driver.h"

namespace bramble {

struct ConnectionPoolLimits {
  // Defaults. Up to 32 requests are served at once, so one database under full load keeps
  // all its sessions.
  static constexpr int kDefaultIdlePerKey = 32;
  static constexpr int kDefaultIdleTotal = 64;
  static constexpr std::chrono::seconds kDefaultIdleTime{60};
  static constexpr std::chrono::seconds kDefaultMaxAge{1800};
  // Largest values taken; larger ones are cut to these.
  static constexpr int kMaxIdleCount = 1024;
  static constexpr std::chrono::seconds kMaxTime{86400};

  int idlePerKey = kDefaultIdlePerKey;  // idle sessions per parameter set; 0: pooling off
  int idleTotal = kDefaultIdleTotal;    // idle sessions in all; 0: pooling off
  std::chrono::seconds idleTime = kDefaultIdleTime;  // idle this long: closed
  std::chrono::seconds maxAge = kDefaultMaxAge;      // open this long: closed, never reused

  bool PoolingOn() const { return idlePerKey > 0 && idleTotal > 0; }
};

class ConnectionPool {
 public:
  using Session = std::unique_ptr<drivers::Connection>;
  // Matching sessions Take looks at for one whose reset has finished.
  static constexpr int kResetLookAhead = 4;

  static ConnectionPool& Instance();

  ConnectionPool();
  // Stops the reaper and closes every idle session.
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // Applies new limits (counts below 0 read as 0, times below 1 s as 1 s, and everything is
  // cut to the maxima). Idle sessions beyond them are closed.
  void SetLimits(ConnectionPoolLimits limits);
  bool Enabled() const;

  // The exact identity of a parameter set, as used for matching.
  static std::string Key(const std::string& driverId, const drivers::ConnectParams& params);

  // An idle session opened with `key` that still looks alive and is not too old, most recently
  // used first, passing over up to kResetLookAhead newer ones whose reset is still running on
  // the server (the caller would wait for it); null when there is none (or the pool is off).
  Session Take(const std::string& key);
  // Takes `session` back after use. It is kept only when the pool is on, it is not broken or
  // too old, there is room under the limits and its reset succeeds; otherwise it is closed.
  // Never throws.
  void Give(const std::string& key, Session session) noexcept;

  std::size_t IdleCount() const;
  // Idle sessions by driver identifier ("PG", "MySQL", ...); kinds without one are absent.
  std::map<std::string, std::size_t> IdleCountByKind() const;
  // Closes every idle session now (the limits stay); for a server that is stopping.
  void CloseIdle();

 private:
  using Clock = std::chrono::steady_clock;
  struct Idle {
    std::string key;
    Session session;
    Clock::time_point since;
  };

  std::ptrdiff_t CountLocked(const std::string& key) const;
  bool Expired(const Idle& idle, Clock::time_point now) const;
  // Moves the sessions to close out of the list (under the lock); the caller closes them
  // after unlocking, since closing talks to the server.
  void CollectExpired(Clock::time_point now, std::list<Idle>& out);
  void CollectOverLimits(std::list<Idle>& out);
  void Reap();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  ConnectionPoolLimits limits_;
  std::atomic<bool> enabled_ = false;
  bool stopping_ = false;
  std::list<Idle> idle_;  // oldest first
  Clock::time_point reaperWakesAt_ = Clock::time_point::max();
  std::thread reaper_;
};

}  // namespace bramble

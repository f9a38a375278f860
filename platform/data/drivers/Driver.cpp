/*
 * Maps a driver id to its kind's connect function and counts open sessions per kind.
 * OpenConnection gives each new session its kind's counter and raises it by one, and the
 * Connection destructor lowers the same counter, so OpenSessionCount reads the sessions alive now.
 * The file also holds the out-of-line raising helpers that the header's inline code calls, and the
 * idle-socket probe.
 */
#include "platform/data/drivers/Driver.h"

#include <poll.h>

#include <atomic>
#include <iterator>

#include "platform/core/Exception.h"

namespace bramble::drivers {

namespace {

// InterBase's client library has the Firebird API under another name.
constexpr const char* kFirebirdLibrary = "libfbclient.so.2";
constexpr const char* kInterBaseLibrary = "libgds.so";

constexpr const char* kDriverIds[] = {"FB", "IB", "PG", "MySQL", "MSSQL", "SQLite"};
// One counter per entry of kDriverIds, at the same index. An id that is not listed gets nullptr
// from OpenCounter and is not counted.
std::atomic<std::int64_t> gOpenSessions[std::size(kDriverIds)];

std::atomic<std::int64_t>* OpenCounter(const std::string& id) {
  for (std::size_t i = 0; i < std::size(kDriverIds); ++i)
    if (id == kDriverIds[i]) return &gOpenSessions[i];
  return nullptr;
}

std::unique_ptr<Connection> Connect(const std::string& id, const ConnectParams& params) {
  if (id == "SQLite") return ConnectSQLite(params);
  if (id == "PG") return ConnectPostgres(params);
  if (id == "MySQL") return ConnectMySQL(params);
  if (id == "FB") return ConnectFirebird(params, kFirebirdLibrary);
  if (id == "IB") return ConnectFirebird(params, kInterBaseLibrary);
  if (id == "MSSQL") return ConnectMSSQL(params);
  if (id.empty()) throw Exception("driver name not given");
  throw Exception("unknown driver name \"" + id + "\"");
}

}  // namespace

void RaiseInColumn(const ColumnInfo& column, const std::exception& error) {
  throw Exception("column " + column.name + ": " + error.what());
}

void RaiseNotFinite(double value) {
  const char* text = std::isnan(value) ? "NaN" : value > 0 ? "Infinity" : "-Infinity";
  throw Exception(std::string("'") + text +
                  "' is not a finite number, which no JSON answer can carry; select it as "
                  "text to read it");
}

bool IsKnownDriver(const std::string& id) {
  return id == "FB" || id == "IB" || id == "PG" || id == "MySQL" || id == "MSSQL" || id == "SQLite";
}

bool DatesMayTurnToText(const std::string& id) { return id == "SQLite"; }

std::unique_ptr<Connection> OpenConnection(const std::string& id, const ConnectParams& params) {
  std::unique_ptr<Connection> session = Connect(id, params);
  // The pointer is stored before counting because the destructor decrements whenever it is
  // non-null. That decrement balances exactly this increment.
  session->openCount_ = OpenCounter(id);
  if (session->openCount_) session->openCount_->fetch_add(1, std::memory_order_relaxed);
  return session;
}

std::int64_t OpenSessionCount(const std::string& id) {
  const auto* counter = OpenCounter(id);
  return counter ? counter->load(std::memory_order_relaxed) : 0;
}

bool IdleSocketQuiet(int fd) noexcept {
  if (fd < 0) return false;
  // A timeout of 0 makes poll return at once: 1 for a pending byte (POLLIN) or the peer's
  // half-close (POLLRDHUP), -1 on error. Only 0 means quiet.
  pollfd probe{fd, POLLIN | POLLRDHUP, 0};
  return ::poll(&probe, 1, 0) == 0;
}

}  // namespace bramble::drivers

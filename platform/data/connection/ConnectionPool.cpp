#include "platform/data/connection/ConnectionPool.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bramble {

namespace {

// Every value with its length in front, so that no two parameter sets give the same text.
void AppendField(std::string& key, const std::string& value) {
  key += std::to_string(value.size());
  key += ':';
  key += value;
}

// The driver identifier a key starts with (see Key).
std::string KindOfKey(const std::string& key) {
  const std::size_t colon = key.find(':');
  if (colon == std::string::npos) return {};
  std::size_t length = 0;
  for (std::size_t i = 0; i < colon; ++i) length = length * 10 + static_cast<std::size_t>(key[i] - '0');
  return key.substr(colon + 1, length);
}

ConnectionPoolLimits Clamped(ConnectionPoolLimits limits) {
  using L = ConnectionPoolLimits;
  limits.idlePerKey = std::clamp(limits.idlePerKey, 0, L::kMaxIdleCount);
  limits.idleTotal = std::clamp(limits.idleTotal, 0, L::kMaxIdleCount);
  limits.idleTime = std::clamp(limits.idleTime, std::chrono::seconds(1), L::kMaxTime);
  limits.maxAge = std::clamp(limits.maxAge, std::chrono::seconds(1), L::kMaxTime);
  return limits;
}

}  // namespace

ConnectionPool& ConnectionPool::Instance() {
  static ConnectionPool pool;
  return pool;
}

ConnectionPool::ConnectionPool() {
  limits_.idlePerKey = limits_.idleTotal = 0;
}

ConnectionPool::~ConnectionPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    enabled_ = false;
  }
  wake_.notify_all();
  if (reaper_.joinable()) reaper_.join();
  idle_.clear();
}

std::string ConnectionPool::Key(const std::string& driverId, const drivers::ConnectParams& p) {
  std::string key;
  key.reserve(64 + p.server.size() + p.database.size() + p.userName.size() + p.password.size() +
              p.characterSet.size() + p.vendorLib.size());
  AppendField(key, driverId);
  AppendField(key, p.server);
  AppendField(key, std::to_string(p.port));
  AppendField(key, p.database);
  AppendField(key, p.userName);
  AppendField(key, p.password);
  AppendField(key, p.characterSet);
  AppendField(key, p.vendorLib);
  return key;
}

void ConnectionPool::SetLimits(ConnectionPoolLimits limits) {
  std::list<Idle> closing;
  {
    std::lock_guard lock(mutex_);
    limits_ = Clamped(limits);
    enabled_ = limits_.PoolingOn();
    CollectOverLimits(closing);
    CollectExpired(Clock::now(), closing);
    if (enabled_ && !reaper_.joinable()) reaper_ = std::thread([this] { Reap(); });
  }
  wake_.notify_all();
}

bool ConnectionPool::Enabled() const {
  return enabled_;
}

std::size_t ConnectionPool::IdleCount() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

std::map<std::string, std::size_t> ConnectionPool::IdleCountByKind() const {
  std::map<std::string, std::size_t> counts;
  std::lock_guard lock(mutex_);
  for (const Idle& idle : idle_) ++counts[KindOfKey(idle.key)];
  return counts;
}

void ConnectionPool::CloseIdle() {
  std::list<Idle> closing;
  {
    std::lock_guard lock(mutex_);
    closing.splice(closing.end(), idle_);
  }
  // Closed here, outside the lock, since closing talks to the server.
}

ConnectionPool::Session ConnectionPool::Take(const std::string& key) {
  for (;;) {
    std::list<Idle> taken;
    bool expired = false;
    {
      std::lock_guard lock(mutex_);
      if (!enabled_) return nullptr;
      auto found = idle_.rend();
      int looked = 0;
      for (auto it = idle_.rbegin(); it != idle_.rend() && looked < kResetLookAhead; ++it) {
        if (it->key != key) continue;
        if (found == idle_.rend()) found = it;  // the newest, when none has finished its reset
        ++looked;
        if (it->session->ResetDone()) {
          found = it;
          break;
        }
      }
      if (found == idle_.rend()) return nullptr;
      taken.splice(taken.end(), idle_, std::prev(found.base()));
      expired = Expired(taken.front(), Clock::now());
    }
    // Looked at outside the lock: a look at the socket is a system call.
    Session& session = taken.front().session;
    if (!expired && session->Reusable()) return std::move(session);
    // Too old, or the server dropped it while it was idle: closed, and the next one tried.
  }
}

void ConnectionPool::Give(const std::string& key, Session session) noexcept {
  if (!session) return;
  try {
    ConnectionPoolLimits limits;
    {
      std::lock_guard lock(mutex_);
      if (!enabled_ || CountLocked(key) >= limits_.idlePerKey) return;  // closed on the way out
      limits = limits_;
    }
    const auto now = Clock::now();
    if (session->Broken() || now - session->OpenedAt() >= limits.maxAge) return;
    // On the caller's thread, before the session can be seen by anyone else.
    if (!session->Reset()) return;

    std::list<Idle> closing;
    bool wakeReaper = false;
    {
      std::lock_guard lock(mutex_);
      if (!enabled_ || CountLocked(key) >= limits_.idlePerKey) return;
      const auto deadline = std::min(now + limits_.idleTime, session->OpenedAt() + limits_.maxAge);
      idle_.push_back(Idle{key, std::move(session), now});
      // Over the total: the session idle longest makes room.
      while (idle_.size() > static_cast<std::size_t>(limits_.idleTotal))
        closing.splice(closing.end(), idle_, idle_.begin());
      wakeReaper = deadline < reaperWakesAt_;
    }
    if (wakeReaper) wake_.notify_one();
  } catch (...) {
    // Out of memory while keeping it: the session is closed instead.
  }
}

std::ptrdiff_t ConnectionPool::CountLocked(const std::string& key) const {
  return std::count_if(idle_.begin(), idle_.end(),
                       [&](const Idle& idle) { return idle.key == key; });
}

bool ConnectionPool::Expired(const Idle& idle, Clock::time_point now) const {
  return now - idle.since >= limits_.idleTime || now - idle.session->OpenedAt() >= limits_.maxAge;
}

void ConnectionPool::CollectExpired(Clock::time_point now, std::list<Idle>& out) {
  for (auto it = idle_.begin(); it != idle_.end();) {
    auto next = std::next(it);
    if (Expired(*it, now)) out.splice(out.end(), idle_, it);
    it = next;
  }
}

void ConnectionPool::CollectOverLimits(std::list<Idle>& out) {
  if (!enabled_) {
    out.splice(out.end(), idle_);
    return;
  }
  // The newest sessions stay: they are the ones Take hands out first.
  std::unordered_map<std::string_view, int> perKey;
  int kept = 0;
  std::vector<std::list<Idle>::iterator> dropped;
  for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
    if (++perKey[it->key] <= limits_.idlePerKey && kept < limits_.idleTotal)
      ++kept;
    else
      dropped.push_back(std::prev(it.base()));
  }
  for (auto it : dropped) out.splice(out.end(), idle_, it);
}

void ConnectionPool::Reap() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    std::list<Idle> closing;
    CollectExpired(Clock::now(), closing);
    if (!closing.empty()) {
      lock.unlock();
      closing.clear();
      lock.lock();
      continue;
    }
    // Sleep until the first idle session expires, or until Give brings an earlier one.
    reaperWakesAt_ = Clock::time_point::max();
    for (const Idle& idle : idle_)
      reaperWakesAt_ = std::min({reaperWakesAt_, idle.since + limits_.idleTime,
                                 idle.session->OpenedAt() + limits_.maxAge});
    if (reaperWakesAt_ == Clock::time_point::max())
      wake_.wait(lock);
    else
      wake_.wait_until(lock, reaperWakesAt_);
  }
}

}  // namespace bramble

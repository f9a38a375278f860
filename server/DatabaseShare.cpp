/*
 * Counts the places held per target text under one mutex. Enter adds one or refuses, and the Place
 * it returns calls Leave from its destructor, which drops the target once nothing holds it.
 */
#include "server/DatabaseShare.h"

#include <utility>

namespace bramble {

// The moved-from place loses its share pointer, so only the new one gives the place back.
DatabaseShare::Place::Place(Place&& other) noexcept
    : share_(std::exchange(other.share_, nullptr)),
      target_(std::move(other.target_)),
      granted_(other.granted_) {}

DatabaseShare::Place::~Place() {
  if (share_) share_->Leave(target_);
}

DatabaseShare& DatabaseShare::Instance() {
  static DatabaseShare instance(kDefaultDatabaseShare);
  return instance;
}

void DatabaseShare::SetPerTarget(std::size_t perTarget) {
  std::lock_guard lock(mutex_);
  perTarget_ = perTarget;
}

DatabaseShare::Place DatabaseShare::Enter(iParamsDB& aParams) {
  std::string target = std::to_string(static_cast<int>(aParams.TipoSgdb()));
  if (aParams.TipoSgdb() == tpSQLite) {
    target += '\n' + aParams.Database();
  } else {
    target += '\n' + aParams.Host() + '\n' + aParams.PortString();
  }
  return Enter(target);
}

DatabaseShare::Place DatabaseShare::Enter(const std::string& aTarget) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  const auto [at, fresh] = held_.try_emplace(aTarget);
  Target& target = at->second;
  // A new target counts as just ended, so its first requests cannot find it stalled.
  if (fresh) target.lastEnded = now;
  // With a share of 24, a 25th request is refused only when none to this target ended in the last
  // second; otherwise it goes in beyond the share.
  if (target.held >= perTarget_ && now - target.lastEnded >= kStalledAfter) {
    return Place(nullptr, {}, false);
  }
  ++target.held;
  return Place(this, aTarget, true);
}

void DatabaseShare::Leave(const std::string& aTarget) {
  std::lock_guard lock(mutex_);
  const auto at = held_.find(aTarget);
  if (at == held_.end()) return;
  at->second.lastEnded = std::chrono::steady_clock::now();
  if (--at->second.held == 0) held_.erase(at);
}

}  // namespace bramble

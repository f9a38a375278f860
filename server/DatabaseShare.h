#pragma once
// Keeps requests to one database server from taking every request slot: a server that stops
// answering holds its requests for as long as it is frozen, and requests to other databases
// (and the status page) must still find slots. A target is held to its share only while it
// is stalled (none of its requests has ended for kStalledAfter): a healthy database under
// full load keeps every slot it can use, as it always could.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

#include "shared/settings/u_ParamsDB.h"

namespace bramble {

// Requests at once to one database target by default: 24 of the 32 slots, leaving 8 for
// every other target.
inline constexpr std::size_t kDefaultDatabaseShare = 24;
// A target none of whose requests ended for this long counts as stalled.
inline constexpr std::chrono::milliseconds kStalledAfter{1000};

class DatabaseShare {
 public:
  // A request's hold on a place of its target's share, given back when it ends. False when
  // the share was full.
  class Place {
   public:
    // For a request that reaches no database: holds nothing and is not refused.
    static Place None() { return Place(nullptr, {}, true); }
    Place(Place&& other) noexcept;
    Place& operator=(Place&&) = delete;
    ~Place();
    explicit operator bool() const { return granted_; }

   private:
    friend class DatabaseShare;
    Place(DatabaseShare* share, std::string target, bool granted)
        : share_(share), target_(std::move(target)), granted_(granted) {}
    DatabaseShare* share_ = nullptr;
    std::string target_;
    bool granted_ = false;
  };

  explicit DatabaseShare(std::size_t perTarget) : perTarget_(perTarget) {}

  // The one the server's handlers use; its share is set at start-up.
  static DatabaseShare& Instance();
  void SetPerTarget(std::size_t perTarget);

  // A place for a request to the target named by these parameters: the kind of database with
  // its host and port, and for SQLite (which has no server) the database file. Refused when
  // the target holds its share and is stalled.
  Place Enter(iParamsDB& aParams);
  Place Enter(const std::string& aTarget);

 private:
  void Leave(const std::string& aTarget);

  struct Target {
    std::size_t held = 0;
    // When a request to it last ended (or, before any did, when the first one entered).
    std::chrono::steady_clock::time_point lastEnded;
  };

  std::mutex mutex_;
  std::size_t perTarget_;                          // guarded by mutex_
  std::unordered_map<std::string, Target> held_;  // guarded by mutex_
};

}  // namespace bramble

#pragma once
// Keeps requests to one database server from taking every request slot: a server that stops
// answering holds its requests for as long as it is frozen, and requests to other databases
// (and the status page) must still find slots.
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

#include "shared/settings/u_ParamsDB.h"

namespace bramble {

// Requests at once to one database target by default: 24 of the 32 slots, leaving 8 for
// every other target.
inline constexpr std::size_t kDefaultDatabaseShare = 24;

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
  // its host and port, and for SQLite (which has no server) the database file.
  Place Enter(iParamsDB& aParams);
  Place Enter(const std::string& aTarget);

 private:
  void Leave(const std::string& aTarget);

  std::mutex mutex_;
  std::size_t perTarget_;                              // guarded by mutex_
  std::unordered_map<std::string, std::size_t> held_;  // guarded by mutex_
};

}  // namespace bramble

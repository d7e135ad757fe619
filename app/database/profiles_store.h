// The profile list holder: every profile in memory in list order, each
// change shown at once and written in the background under the optimistic
// write discipline. All of its writes run one after the other through its
// own queue, and each queued write stores the newest in-memory version of
// the profiles it names (a profile deleted meanwhile is not written back).
// Lives for the whole run; loop thread only.
//
//   Profiles profiles(db, dao);
//   profiles.put(profile);                 // shown now, stored in turn
//   co_await profiles.del(id);             // a failure comes back here
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "app/database/optimistic.h"
#include "app/database/profiles_dao.h"

namespace zorvik {

class Profiles {
 public:
  using List = std::vector<ProfileRow>;
  // Makes a profile's label unique against the list (the model's label rule).
  using Labeler = std::function<ProfileRow(const List& current, const ProfileRow& profile)>;

  Profiles(Database& db, ProfilesDao& dao, Labeler labeler = {});

  const List& value() const { return holder_.value(); }
  OptimisticHolder<List>& holder() { return holder_; }

  ProfileRow labeled(const ProfileRow& profile) const;
  void put(const ProfileRow& profile);
  rt::Future<void> del(std::int64_t id);
  void updateProfile(std::int64_t id, const std::function<ProfileRow(const ProfileRow&)>& change);
  void updateWhere(const std::function<bool(const ProfileRow&)>& test,
                   const std::function<ProfileRow(const ProfileRow&)>& change);
  // Makes the list the holder's list and gives each profile its position.
  void reorder(List list);

 private:
  rt::Future<void> serial(std::function<rt::Future<void>()> action);
  rt::Future<void> putLatest(std::vector<std::int64_t> ids, bool inTransaction);

  Database& db_;
  ProfilesDao& dao_;
  Labeler labeler_;
  OptimisticHolder<List> holder_;
  rt::Future<void> tail_;
};

}  // namespace zorvik

/*
 * Keeps the profile list in memory through an OptimisticHolder and queues every database write
 * behind the previous one. Each change builds a new list and hands it to the holder, along with a
 * write that goes through serial, which chains it after tail_. When its turn comes, putLatest
 * reads the current in-memory rows for the named ids and stores them, in one transaction when
 * several rows are written.
 */
#include "app/database/profiles_store.h"

#include <algorithm>

#include "app/database/schema.h"

namespace zorvik {
namespace {

// Waits for the earlier write, ignoring its failure, and only then starts this one, so a write
// never begins before the one queued ahead of it ends.
rt::Future<void> afterPrevious(rt::Future<void> previous, std::function<rt::Future<void>()> action) {
  try {
    co_await previous;
  } catch (...) {
    // A failed write neither blocks nor fails the ones queued after it.
  }
  rt::Future<void> mine = action();
  co_await mine;
}

rt::Future<void> swallow(rt::Future<void> f) {
  try {
    co_await f;
  } catch (...) {
  }
}

}  // namespace

Profiles::Profiles(Database& db, ProfilesDao& dao, Labeler labeler)
    : db_(db), dao_(dao), labeler_(std::move(labeler)), tail_(rt::Future<void>::value()) {
  Database* database = &db_;
  ProfilesDao* profiles = &dao_;
  // Gives the holder the watched query and a function that reads the table again.
  holder_.settle(dao_.query().watch(db_), [database, profiles] { return profiles->query().get(*database); });
}

// The caller gets run, with its own failure, while tail_ holds a version that never fails. The
// next queued write therefore waits on it without inheriting the error.
rt::Future<void> Profiles::serial(std::function<rt::Future<void>()> action) {
  rt::Future<void> run = afterPrevious(tail_, std::move(action));
  tail_ = swallow(run);
  return run;
}

rt::Future<void> Profiles::putLatest(std::vector<std::int64_t> ids, bool inTransaction) {
  // Looked up when the write's turn comes, so it stores the newest version.
  std::vector<ProfileRow> rows;
  // Ids no longer in the list are skipped, so a profile removed meanwhile is not written back.
  for (std::int64_t id : ids) {
    const auto& list = value();
    auto it = std::find_if(list.begin(), list.end(), [id](const ProfileRow& p) { return p.id == id; });
    if (it != list.end()) rows.push_back(*it);
  }
  return db_.run([rows, inTransaction, sealer = dao_.sealer()](sql::Connection& c) {
    auto write = [&] {
      for (const auto& r : rows) zorvik::put(c, schema::profiles(), ProfilesDao::columns(r, *sealer));
    };
    if (inTransaction) {
      sql::inTransaction(c, write);
    } else {
      write();
    }
  });
}

ProfileRow Profiles::labeled(const ProfileRow& profile) const {
  return labeler_ ? labeler_(value(), profile) : profile;
}

void Profiles::put(const ProfileRow& profile) {
  ProfileRow next = labeled(profile);
  List list = value();
  auto same = std::find_if(list.begin(), list.end(), [&](const ProfileRow& p) { return p.id == next.id; });
  if (same != list.end()) {
    *same = next;
  } else {
    // Relies on the list being sorted by ProfilesDao::compare; a new profile with order 1 among
    // orders 0, 2 and none goes right after 0.
    auto at = std::partition_point(list.begin(), list.end(),
                                   [&](const ProfileRow& p) { return ProfilesDao::compare(p, next) < 0; });
    list.insert(at, next);
  }
  const std::int64_t id = next.id;
  // Only the id is captured, so putLatest stores whatever the list holds for it when the write
  // runs.
  holder_.optimistic(std::move(list), [this, id] { return serial([this, id] { return putLatest({id}, false); }); });
}

rt::Future<void> Profiles::del(std::int64_t id) {
  List list = value();
  std::erase_if(list, [id](const ProfileRow& p) { return p.id == id; });
  // Unlike put, the async form returns the write's future, so a failed delete reaches the caller.
  return holder_.optimisticAsync(std::move(list), [this, id] {
    return serial([this, id]() -> rt::Future<void> {
      rt::Future<std::int64_t> deleted = db_.deleteProfile(id);
      co_await deleted;
    });
  });
}

void Profiles::updateProfile(std::int64_t id, const std::function<ProfileRow(const ProfileRow&)>& change) {
  List list = value();
  auto it = std::find_if(list.begin(), list.end(), [id](const ProfileRow& p) { return p.id == id; });
  // An unknown id, or a change that returns an equal row, queues nothing.
  if (it == list.end()) return;
  ProfileRow changed = change(*it);
  if (changed == *it) return;
  *it = std::move(changed);
  holder_.optimistic(std::move(list), [this, id] { return serial([this, id] { return putLatest({id}, false); }); });
}

void Profiles::updateWhere(const std::function<bool(const ProfileRow&)>& test,
                           const std::function<ProfileRow(const ProfileRow&)>& change) {
  List list = value();
  std::vector<std::int64_t> ids;
  for (auto& p : list) {
    if (!test(p)) continue;
    ProfileRow changed = change(p);
    if (changed == p) continue;
    p = std::move(changed);
    ids.push_back(p.id);
  }
  if (ids.empty()) return;
  // All changed rows go to putLatest with the transaction flag set, so they are written together
  // in one transaction.
  holder_.optimistic(std::move(list), [this, ids] { return serial([this, ids] { return putLatest(ids, true); }); });
}

void Profiles::reorder(List list) {
  std::vector<std::int64_t> ids;
  // Each profile's order becomes its index, and only profiles whose order changes are written. For
  // example, orders 0, 2, 1 become 0, 1, 2, and only the second and third profiles are queued.
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto position = static_cast<std::int64_t>(i);
    if (list[i].order != position) {
      list[i].order = position;
      ids.push_back(list[i].id);
    }
  }
  holder_.optimistic(std::move(list), [this, ids] { return serial([this, ids] { return putLatest(ids, true); }); });
}

}  // namespace zorvik

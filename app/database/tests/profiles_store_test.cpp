/*
 * Tests for the Profiles store, an optimistic in-memory list of profile rows backed by ProfilesDao
 * and a real database file. The store shows each change at once and queues the database writes
 * behind it. settle() lets the watched query, the queued writes and any re-reads finish. The tests
 * check where new rows go in the list, which queued writes actually reach the table, how many rows
 * reorder writes, a delete that fails and is rolled back, and updates that change nothing.
 */
#include <gtest/gtest.h>

#include "app/common/print.h"
#include "app/database/profiles_store.h"
#include "app/database/schema.h"
#include "app/database/tests/test_support.h"
#include "platform/sql/testing/temp_dir.h"

namespace zorvik {
namespace {

using testing::await;

// Builds a minimal row whose url is derived from its id.
ProfileRow profile(std::int64_t id, std::optional<std::int64_t> order, std::string label = "p") {
  ProfileRow p;
  p.id = id;
  p.order = order;
  p.label = std::move(label);
  p.url = "http://x/" + std::to_string(id);
  return p;
}

class ProfilesStoreTest : public ::testing::Test {
 protected:
  ProfilesStoreTest() { commonPrint().setConsole([](std::string_view) {}); }
  ~ProfilesStoreTest() override { commonPrint().setConsole(nullptr); }
  void settle() {
    // The predicate never holds, so each call runs the loop for its full 20 ms; five rounds let
    // chains of writes, watch events and reads finish.
    for (int i = 0; i < 5; ++i) loop.runUntil([] { return false; }, std::chrono::milliseconds(20));
  }
  std::vector<std::int64_t> ids(const std::vector<ProfileRow>& list) {
    std::vector<std::int64_t> out;
    for (const auto& p : list) out.push_back(p.id);
    return out;
  }
  int profileWrites() { return writes; }

  rt::TestLoop loop;
  sql::testing::TempDir dir{sql::testing::TempDir::memoryBacked()};
  std::shared_ptr<SecretSealer> sealer = std::make_shared<FileKeySealer>(dir.file("secret.key"));
  Database db{{[this]() -> rt::Future<std::string> { co_return dir.file("database.sqlite"); }, LadderHooks{}, {}, sealer}};
  ProfilesDao dao{db, sealer};
  int writes = 0;
};

TEST_F(ProfilesStoreTest, NewProfilesGoToTheirSortedPlaceAndReplacementsStay) {
  Profiles profiles(db, dao);
  settle();
  profiles.reorder({profile(10, 0), profile(11, 1), profile(12, 2), profile(13, 3)});
  // Order 2 ties with profile 12, and the lower id comes first, so 5 goes between 11 and 12.
  profiles.put(profile(5, 2));
  EXPECT_EQ(ids(profiles.value()), (std::vector<std::int64_t>{10, 11, 5, 12, 13}));
  profiles.put(profile(20, std::nullopt));
  profiles.put(profile(1, std::nullopt));
  EXPECT_EQ(ids(profiles.value()), (std::vector<std::int64_t>{10, 11, 5, 12, 13, 1, 20}));
  // A replacement keeps the position of the row it replaces even though its order is now 9.
  profiles.put(profile(10, 9, "renamed"));
  EXPECT_EQ(profiles.value().front().label, "renamed");
  settle();
  // reorder wrote none of the first four: they already sat at their positions.
  EXPECT_EQ(ids(await(loop, dao.query().get(db))), (std::vector<std::int64_t>{5, 10, 1, 20}));
}

TEST_F(ProfilesStoreTest, QueuedWritesStoreTheNewestVersionAndSkipDeletedProfiles) {
  Profiles profiles(db, dao);
  settle();
  profiles.put(profile(1, 0, "first"));
  // Both puts queue a write for id 1; the table ends with only the newest label.
  profiles.put(profile(1, 0, "second"));
  profiles.put(profile(2, 1));
  // Profile 2 is deleted before its queued put runs, so the put writes nothing and the delete
  // still succeeds.
  auto gone = profiles.del(2);
  settle();
  EXPECT_NO_THROW(await(loop, gone));
  auto stored = await(loop, dao.query().get(db));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].label, "second");
}

TEST_F(ProfilesStoreTest, ReorderWritesOnlyProfilesOutOfPlace) {
  await(loop, db.run([this](sql::Connection& c) {
    // Stored orders are 0, 5, none and none; only profile 1 is already in its place.
    for (auto p : {profile(1, 0), profile(2, 5), profile(3, std::nullopt), profile(4, std::nullopt)})
      put(c, schema::profiles(), ProfilesDao::columns(p, *sealer));
  }));
  // Counts change notifications from the profiles table; the reset after settle() drops the ones
  // caused by loading.
  auto sub = db.connection().watch<int>({"profiles"}, [](sql::Connection&) { return 0; }).listen([this](const int&) { ++writes; });
  Profiles profiles(db, dao);
  settle();
  writes = 0;
  auto loaded = await(loop, dao.query().get(db));
  profiles.reorder(loaded);
  settle();
  std::vector<std::optional<std::int64_t>> orders;
  for (const auto& p : await(loop, dao.query().get(db))) orders.push_back(p.order);
  EXPECT_EQ(orders, (std::vector<std::optional<std::int64_t>>{0, 1, 2, 3}));
  // Three rows get new orders, and they are written in one transaction, which gives one
  // notification.
  EXPECT_EQ(writes, 1) << "three rows in one transaction";
  writes = 0;
  profiles.reorder(profiles.value());
  settle();
  EXPECT_EQ(writes, 0);
  sub.cancel();
}

TEST_F(ProfilesStoreTest, AFailedDeletePutsTheProfileBackAndFailsTheCaller) {
  Profiles profiles(db, dao);
  settle();
  profiles.put(profile(1, 0));
  settle();
  // With the database closed, the delete removes the row from the list at once, then fails with
  // sql::Error and puts the row back.
  await(loop, db.close());
  auto failed = profiles.del(1);
  EXPECT_TRUE(profiles.value().empty());
  EXPECT_THROW(await(loop, failed), sql::Error);
  EXPECT_EQ(ids(profiles.value()), (std::vector<std::int64_t>{1}));
}

TEST_F(ProfilesStoreTest, UpdatesThatChangeNothingWriteNothing) {
  Profiles profiles(db, dao);
  settle();
  profiles.reorder({profile(1, 0), profile(2, 1)});
  settle();
  auto before = profiles.holder().valuePtr();
  // An identity update and an update of an id that does not exist leave the same state pointer, so
  // nothing new is published or written.
  profiles.updateWhere([](const ProfileRow&) { return true; }, [](const ProfileRow& p) { return p; });
  profiles.updateProfile(99, [](const ProfileRow& p) { return p; });
  EXPECT_EQ(profiles.holder().valuePtr(), before);
  profiles.updateWhere([](const ProfileRow& p) { return p.id == 2; },
                       [](const ProfileRow& p) {
                         ProfileRow c = p;
                         c.scriptId.reset();
                         c.label = "no script";
                         return c;
                       });
  settle();
  EXPECT_EQ(await(loop, dao.get(2))->label, "no script");
}

}  // namespace
}  // namespace zorvik

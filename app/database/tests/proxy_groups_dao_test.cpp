/*
 * Tests for ProxyGroupsDao with a real database file. SetUp inserts two custom profiles that the
 * groups belong to. write() collects one profile's groups in a batch and runs that batch through
 * the database. The tests check several things: groups and their options survive a round trip, and
 * the dedicated columns win over the stored definition. Renaming a used name changes only the
 * listed profiles, names and counts come out per profile, an identity rewrite writes nothing, and
 * group or profile deletes remove rows.
 */
#include <gtest/gtest.h>

#include "app/common/print.h"
#include "app/database/proxy_groups_dao.h"
#include "app/database/schema.h"
#include "app/database/tests/test_support.h"
#include "platform/sql/testing/temp_dir.h"

namespace zorvik {
namespace {

using testing::await;

// Builds a group with only an id, a name and an order; other fields keep their defaults.
ProxyGroupRow group(std::int64_t id, std::string name, std::optional<std::string> order) {
  ProxyGroupRow g;
  g.id = id;
  g.name = std::move(name);
  g.order = std::move(order);
  return g;
}

class ProxyGroupsDaoTest : public ::testing::Test {
 protected:
  ProxyGroupsDaoTest() { commonPrint().setConsole([this](std::string_view l) { logs.emplace_back(l); }); }
  ~ProxyGroupsDaoTest() override { commonPrint().setConsole(nullptr); }
  void SetUp() override {
    await(loop, db.run([](sql::Connection& c) {
      c.execute(
          "INSERT INTO profiles (id, type, label, url, extend_type, auto_update_duration_millis, auto_update, "
          "selected_map, unfold_set) VALUES (1, 'custom', 'a', '', 'standard', 0, 0, '{}', '[]'), "
          "(2, 'custom', 'b', '', 'standard', 0, 0, '{}', '[]')");
    }));
  }
  void write(std::int64_t profile, const std::vector<ProxyGroupRow>& groups) {
    sql::Batch batch;
    ProxyGroupsDao::setProfileGroupsWithBatch(profile, batch, groups);
    await(loop, db.run([batch](sql::Connection& c) { batch.run(c); }));
  }
  rt::TestLoop loop;
  sql::testing::TempDir dir{sql::testing::TempDir::memoryBacked()};
  Database db{{[this]() -> rt::Future<std::string> { co_return dir.file("database.sqlite"); }, LadderHooks{}, {}}};
  std::vector<std::string> logs;
};

TEST_F(ProxyGroupsDaoTest, GroupsRoundTripWithTheirOptionsAndColumnsWin) {
  ProxyGroupRow g = group(10, "Auto", "a0");
  g.type = "url-test";
  g.proxies = StringList{"DIRECT", "node"};
  // The null icon option must be dropped when stored, so the expected row has only interval and
  // lazy.
  g.options = {{"interval", 300}, {"lazy", true}, {"icon", nullptr}};
  write(1, {g, group(11, "Keyless", std::nullopt)});
  auto back = await(loop, ProxyGroupsDao::query(1).get(db));
  ASSERT_EQ(back.size(), 2u);
  ProxyGroupRow expected = g;
  expected.profileId = 1;
  expected.options = {{"interval", 300}, {"lazy", true}};  // a null option is stored nowhere
  EXPECT_EQ(back[0], expected);
  EXPECT_EQ(back[1].id, 11);

  await(loop, db.run([](sql::Connection& c) {
    // The definition's name "Other" is ignored in favour of the name column, while its other keys,
    // such as hidden, come back as options.
    c.execute("UPDATE proxy_groups SET definition = '{\"name\":\"Other\",\"hidden\":true}' WHERE id = 11");
  }));
  back = await(loop, ProxyGroupsDao::query(1).get(db));
  EXPECT_EQ(back[1].name, "Keyless");
  EXPECT_EQ(back[1].options, JsonMap({{"hidden", true}}));
  // A group made only by this helper is refused by proxyGroupColumns with invalid_argument.
  EXPECT_THROW(proxyGroupColumns(group(1, "x", std::nullopt)), std::invalid_argument);
}

TEST_F(ProxyGroupsDaoTest, RenameUseKeepsOrderAndTouchesOnlyListedProfiles) {
  ProxyGroupRow a = group(10, "A", "a0");
  a.use = StringList{"sub", "other", "sub"};
  // The use-position keys repeat names from the use list, so a rename has to change them too.
  a.options = {{"use-position", {{"sub", 0}, {"other", 2}}}};
  ProxyGroupRow b = group(11, "B", "a1");
  b.use = StringList{"sub"};
  b.options = {{"use-position", {{"other", 1}}}};
  ProxyGroupRow c = group(20, "C", "a0");
  c.use = StringList{"sub"};
  write(1, {a, b});
  write(2, {c});
  const std::string bDefinition = await(loop, db.run([](sql::Connection& conn) {
    return sql::readAll(conn, {"SELECT definition FROM proxy_groups WHERE id = 11", {}, {}}).at(0).text("definition");
  }));
  // Only profile 1 is listed, so "sub" becomes "feed" in its groups' use lists and use-position
  // keys, while profile 2 keeps "sub".
  await(loop, db.transaction([](sql::Connection& conn) { ProxyGroupsDao::renameUseSync(conn, {1}, "feed", "sub"); }));
  auto groups = await(loop, ProxyGroupsDao::query(1).get(db));
  EXPECT_EQ(groups[0].use, (StringList{"feed", "other", "feed"}));
  EXPECT_EQ(groups[0].options["use-position"], JsonMap({{"feed", 0}, {"other", 2}}));
  EXPECT_EQ(groups[1].use, (StringList{"feed"}));
  // Group B's definition does not contain "sub", so the rename must leave its stored text exactly
  // as it was.
  EXPECT_EQ(await(loop, db.run([](sql::Connection& conn) {
              return sql::readAll(conn, {"SELECT definition FROM proxy_groups WHERE id = 11", {}, {}}).at(0).text("definition");
            })),
            bDefinition)
      << "a definition without the old name must stay byte for byte";
  EXPECT_EQ(await(loop, ProxyGroupsDao::query(2).get(db))[0].use, (StringList{"sub"}));
  EXPECT_EQ(await(loop, ProxyGroupsDao::profileIdsUsing(db, "sub")), (std::set<std::int64_t>{2}));
}

TEST_F(ProxyGroupsDaoTest, NamesCountsRewritesAndDeletes) {
  write(1, {group(10, "A", "a0"), group(11, "Shared", "a1")});
  write(2, {group(20, "Shared", "a0")});
  // Profile 1 holds A and Shared, and profile 2 holds Shared; the expected results list the names
  // of the groups outside the given profile.
  EXPECT_EQ(await(loop, ProxyGroupsDao::names(db, 2)), (std::vector<std::string>{"A", "Shared"}));
  EXPECT_EQ(await(loop, ProxyGroupsDao::names(db, 1)), (std::vector<std::string>{"Shared"}));
  auto count = [&](std::int64_t p) {
    return await(loop, db.run([p](sql::Connection& c) { return sql::readInt64(c, ProxyGroupsDao::profileGroupsCount(p)); }));
  };
  EXPECT_EQ(count(1), 2);
  int writes = 0;
  auto sub = db.connection().watch<int>({"proxy_groups"}, [](sql::Connection&) { return 0; }).listen([&](const int&) { ++writes; });
  // The watch sends one notification when it starts; the test waits for it so that only later
  // writes add to the count.
  loop.runUntil([&] { return writes == 1; });
  auto groups = await(loop, ProxyGroupsDao::query(1).get(db));
  await(loop, db.run([groups](sql::Connection& c) { ProxyGroupsDao::rewriteSync(c, groups, [](const ProxyGroupRow& g) { return g; }); }));
  loop.flush();
  // The rewrite returns each group unchanged, so no row is written and the count stays at the
  // first notification.
  EXPECT_EQ(writes, 1) << "the identity rewrite wrote";
  // Id 99 has no group and is ignored; deleting 10 leaves profile 1 with one group.
  await(loop, ProxyGroupsDao::delAll(db, {10, 99}));
  EXPECT_EQ(count(1), 1);
  // Deleting profile 2 removes its groups as well.
  await(loop, db.deleteProfile(2));
  EXPECT_EQ(count(2), 0);
  sub.cancel();
}

}  // namespace
}  // namespace zorvik

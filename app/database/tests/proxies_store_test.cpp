/*
 * Tests for CustomProxies, ProxyDialers and ProxyDialersDao with a real database file. SetUp
 * inserts the custom profile 1 that the dialer rows refer to. keysAfter is a simple order-key
 * generator handed to CustomProxies so that new proxies get predictable keys. The banner hook
 * counts failures that the optimistic stores report themselves. The tests cover key assignment and
 * storage, a write the database refuses and its rollback, a cascade from deleting a proxy, and
 * renaming and clearing dialer targets.
 */
#include <gtest/gtest.h>

#include "app/common/print.h"
#include "app/database/proxies_store.h"
#include "app/database/schema.h"
#include "app/database/tests/test_support.h"
#include "platform/sql/testing/temp_dir.h"

namespace zorvik {
namespace {

using testing::await;

// Returns n keys of the form 'a' plus a digit, starting after the digit in after, or at 0 when
// there is none: after "a0" with n = 2 it gives "a1" and "a2".
std::vector<std::string> keysAfter(std::optional<std::string> after, std::size_t n) {
  int start = after ? (*after)[1] - '0' + 1 : 0;
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back("a" + std::string(1, static_cast<char>('0' + start + static_cast<int>(i))));
  return out;
}

class ProxiesStoreTest : public ::testing::Test {
 protected:
  ProxiesStoreTest() {
    commonPrint().setConsole([](std::string_view) {});
    setOptimisticFailureBanner([this] { ++banners; });
  }
  ~ProxiesStoreTest() override {
    commonPrint().setConsole(nullptr);
    setOptimisticFailureBanner(nullptr);
  }
  void SetUp() override {
    await(loop, db.run([](sql::Connection& c) {
      c.execute(
          "INSERT INTO profiles (id, type, label, url, extend_type, auto_update_duration_millis, auto_update, "
          "selected_map, unfold_set) VALUES (1, 'custom', 'c', '', 'standard', 0, 0, '{}', '[]')");
    }));
  }
  // Lets the watched query and any re-read settle.
  void settle() {
    for (int i = 0; i < 5; ++i) loop.runUntil([] { return false; }, std::chrono::milliseconds(20));
  }

  rt::TestLoop loop;
  sql::testing::TempDir dir{sql::testing::TempDir::memoryBacked()};
  Database db{{[this]() -> rt::Future<std::string> { co_return dir.file("database.sqlite"); }, LadderHooks{}, {}}};
  int banners = 0;
};

TEST_F(ProxiesStoreTest, NewProxiesGoAfterTheLastKeyAndPersist) {
  CustomProxies proxies(db, keysAfter);
  settle();
  // Proxy a carries the key "zz" and b carries none; both must get fresh keys after the last key,
  // which here means a0 and a1.
  CustomProxyRow a{10, {{"name", "a"}}, "zz", {"username"}};
  CustomProxyRow b{11, {{"name", "b"}}, std::nullopt, {}};
  proxies.putAll({a, b});
  ASSERT_EQ(proxies.value().size(), 2u);
  EXPECT_EQ(proxies.value()[0].order, "a0") << "a carried key must be replaced";
  EXPECT_EQ(proxies.value()[1].order, "a1");
  settle();
  auto stored = await(loop, CustomProxiesDao::query().get(db));
  EXPECT_EQ(stored, proxies.value());
  // An empty list of empty options is stored as the text "[]", not as NULL.
  EXPECT_EQ(await(loop, db.run([](sql::Connection& c) {
              return sql::readAll(c, {"SELECT empty_options FROM custom_proxies WHERE id = 11", {}, {}}).at(0).text("empty_options");
            })),
            "[]");
  // An empty putAll changes nothing.
  proxies.putAll({});
  EXPECT_EQ(proxies.value().size(), 2u);
}

TEST_F(ProxiesStoreTest, RefusedDialerRollsBackToWhatTheDatabaseHolds) {
  CustomProxies proxies(db, keysAfter);
  proxies.putAll({CustomProxyRow{10, {{"name", "a"}}, std::nullopt, {}}});
  settle();
  ProxyDialers dialers(db, 1);
  settle();
  dialers.set(10, std::string("G"));
  EXPECT_EQ(dialers.value(), (ProxyDialers::Targets{{10, "G"}}));
  settle();
  // The new target shows at once, so there are two entries; once the insert is refused, the list
  // rolls back to what the table holds and the banner fires once.
  dialers.set(99, std::string("H"));  // no such local proxy: the foreign key refuses it
  EXPECT_EQ(dialers.value().size(), 2u);
  settle();
  EXPECT_EQ(dialers.value(), (ProxyDialers::Targets{{10, "G"}}));
  EXPECT_EQ(banners, 1);
  EXPECT_EQ(await(loop, ProxyDialersDao::query(1).get(db)), (std::vector<ProxyDialerRow>{{1, 10, "G"}}));

  // Deleting the local proxy cascades, and the watched query brings it back.
  await(loop, db.run([](sql::Connection& c) { c.execute("DELETE FROM custom_proxies WHERE id = 10"); }));
  settle();
  EXPECT_TRUE(dialers.value().empty());
}

TEST_F(ProxiesStoreTest, DialerDaoRenamesAndReportsTargets) {
  await(loop, db.run([](sql::Connection& c) {
    c.execute(
        "INSERT INTO profiles (id, type, label, url, extend_type, auto_update_duration_millis, auto_update, "
        "selected_map, unfold_set) VALUES (2, 'custom', 'd', '', 'standard', 0, 0, '{}', '[]');"
        "INSERT INTO custom_proxies (id, definition) VALUES (10, '{}');"
        "INSERT INTO proxy_dialers VALUES (1, 10, 'G'), (2, 10, 'G')");
  }));
  ProxyDialersDao dao(db);
  EXPECT_TRUE(await(loop, dao.targetsNaming({})).empty());
  // The rename touches only profile 1's row with target G and reports one changed row; profile 2
  // keeps G.
  EXPECT_EQ(await(loop, db.run([](sql::Connection& c) { return ProxyDialersDao::renameTarget(c, 1, "H", "G"); })), 1);
  EXPECT_EQ(await(loop, dao.targetsNaming({"G", "H"})),
            (std::map<std::int64_t, std::set<std::string>>{{1, {"H"}}, {2, {"G"}}}));
  // Setting a null target deletes the row. For proxy 77, which has no row, the call still
  // completes and changes nothing.
  await(loop, dao.set(1, 10, std::nullopt));
  await(loop, dao.set(1, 77, std::nullopt));
  EXPECT_TRUE(await(loop, ProxyDialersDao::query(1).get(db)).empty());
}

}  // namespace
}  // namespace zorvik

/*
 * Checks the list stores and data-access objects against a database in a memory-backed folder.
 * Each test creates a store and calls settle so its loads and queued writes finish, then checks
 * the store's value and the stored rows. The constructor silences console logging, which includes
 * the skipped-row warnings, and the destructor restores it.
 */
#include <gtest/gtest.h>

#include "app/common/print.h"
#include "app/database/icon_ip_dao.h"
#include "app/database/lists_store.h"
#include "app/database/schema.h"
#include "app/database/tests/test_support.h"
#include "platform/sql/testing/temp_dir.h"

namespace zorvik {
namespace {

using testing::await;
using namespace std::chrono_literals;

class ListsStoreTest : public ::testing::Test {
 protected:
  ListsStoreTest() { commonPrint().setConsole([](std::string_view) {}); }
  ~ListsStoreTest() override { commonPrint().setConsole(nullptr); }
  void settle() {
    // The predicate is never true, so each of the five rounds runs the loop for its full 20 ms.
    for (int i = 0; i < 5; ++i) loop.runUntil([] { return false; }, std::chrono::milliseconds(20));
  }
  void exec(const std::string& sqlText) {
    await(loop, db.run([sqlText](sql::Connection& c) { c.execute(sqlText); }));
  }
  template <typename T>
  std::vector<std::int64_t> ids(const std::vector<T>& rows) {
    std::vector<std::int64_t> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
  }
  std::vector<std::optional<std::int64_t>> storedOrders(const std::string& table) {
    return await(loop, db.run([table](sql::Connection& c) {
      std::vector<std::optional<std::int64_t>> out;
      for (const auto& r : sql::readAll(c, {"SELECT \"order\" FROM " + table + " ORDER BY id", {}, {}}))
        out.push_back(r.optInt64("order"));
      return out;
    }));
  }

  rt::TestLoop loop;
  sql::testing::TempDir dir{sql::testing::TempDir::memoryBacked()};
  // Empty LadderHooks suffice because the tests start from a new file.
  Database db{{[this]() -> rt::Future<std::string> { co_return dir.file("database.sqlite"); }, LadderHooks{}, {}}};
};

TEST_F(ListsStoreTest, ScriptsMoveAndRenumberOnlyWhatChanged) {
  // The extra 900 ms checks that stored times drop fractions of a second.
  const TimePoint noon = fromStoredSeconds(1700000000) + 900ms;
  Scripts scripts(db);
  settle();
  // Ids 1 to 3 get orders 0 to 2. Id 4 has no order and is listed after them.
  for (std::int64_t id : {1, 2, 3}) scripts.put(ScriptRow{id, "s", noon, std::nullopt, id - 1});
  scripts.put(ScriptRow{4, "new", noon, std::nullopt, std::nullopt});
  settle();
  EXPECT_EQ(ids(scripts.value()), (std::vector<std::int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(scripts.value()[0].lastUpdateTime, fromStoredSeconds(1700000000)) << "stored as whole seconds";

  int writes = 0;
  // Counts change notifications on the scripts table, to check that a reorder is a single write.
  auto sub = db.connection().watch<int>({"scripts"}, [](sql::Connection&) { return 0; }).listen([&](const int&) { ++writes; });
  settle();
  writes = 0;
  // Moving index 0 to index 2 turns [1,2,3,4] into [2,3,1,4]. The stored orders by id then become
  // 2, 0, 1, 3, so id 4 also gets a position.
  scripts.order(0, 2);
  EXPECT_EQ(ids(scripts.value()), (std::vector<std::int64_t>{2, 3, 1, 4}));
  settle();
  EXPECT_EQ(storedOrders("scripts"), (std::vector<std::optional<std::int64_t>>{2, 0, 1, 3}));
  EXPECT_EQ(writes, 1) << "one batch, one change";
  // Deleting an unknown id and moving an item onto its own index leave the list as it was.
  scripts.del(99);
  scripts.order(1, 1);
  settle();
  EXPECT_EQ(ids(scripts.value()), (std::vector<std::int64_t>{2, 3, 1, 4}));
  scripts.del(3);
  settle();
  EXPECT_EQ(ids(await(loop, ScriptsDao::query().get(db))), (std::vector<std::int64_t>{2, 1, 4}));
  sub.cancel();
}

TEST_F(ListsStoreTest, ModulesPutFirstGiveEveryoneItsPosition) {
  MitmModules modules(db);
  settle();
  auto module = [](std::int64_t id) {
    MitmModuleRow m;
    m.id = id;
    m.name = "m" + std::to_string(id);
    m.lastUpdateTime = fromStoredSeconds(1700000000);
    return m;
  };
  modules.put(module(1));
  modules.put(module(2));
  settle();
  EXPECT_EQ(storedOrders("mitm_modules"), (std::vector<std::optional<std::int64_t>>{0, 1}));
  // Putting a module first gives it order 0 and shifts the others, so ids 1, 2, 3 store orders 1,
  // 2, 0.
  modules.put(module(3), true);
  settle();
  EXPECT_EQ(ids(modules.value()), (std::vector<std::int64_t>{3, 1, 2}));
  EXPECT_EQ(storedOrders("mitm_modules"), (std::vector<std::optional<std::int64_t>>{1, 2, 0}));

  // The row is inserted directly with only some columns. Its missing fields must read as their
  // defaults, and the '[1]' arguments must read as empty.
  exec("INSERT INTO mitm_modules (id, name, arguments, last_update_time) VALUES (9, 'raw', '[1]', 1)");
  settle();
  ASSERT_EQ(modules.value().size(), 4u);
  const MitmModuleRow& raw = modules.value().back();
  EXPECT_TRUE(raw.arguments.empty());
  EXPECT_TRUE(raw.enabled);
  EXPECT_EQ(raw.description, "");
  EXPECT_EQ(raw.scripts, 0);
  EXPECT_FALSE(raw.asksConsent);
  EXPECT_EQ(raw.accepted, std::nullopt);
}

TEST_F(ListsStoreTest, ProvidersListRuleKindByPositionThenId) {
  // Only kind 'rule' is listed. Id 6 is dropped because 'weird' cannot be read, ids 2 and 3 tie at
  // order 1 and are ordered by id, and id 5 without an order comes last.
  exec(
      "INSERT INTO clash_providers (id, kind, label, url, behavior, format, \"order\") VALUES "
      "(5, 'rule', 'a', '', NULL, NULL, NULL), (2, 'rule', 'b', 'http://b', 'domain', 'mrs', 1), "
      "(3, 'rule', 'c', '', 'ipcidr', 'text', 1), (4, 'proxy', 'p', '', NULL, NULL, 0), "
      "(6, 'rule', 'bad', '', 'weird', NULL, 0)");
  ClashProviders providers(db);
  settle();
  EXPECT_EQ(ids(providers.value()), (std::vector<std::int64_t>{2, 3, 5}));
  // The NULL behavior and format of id 5 read as classical and yaml. Putting the row back then
  // stores those values.
  EXPECT_EQ(providers.value().back().behavior, "classical");
  EXPECT_EQ(providers.value().back().format, "yaml");
  providers.put(providers.value().back());
  settle();
  EXPECT_EQ(await(loop, db.run([](sql::Connection& c) {
              return sql::readAll(c, {"SELECT behavior || '/' || format AS v FROM clash_providers WHERE id = 5", {}, {}})
                  .at(0)
                  .text("v");
            })),
            "classical/yaml");
}

TEST_F(ListsStoreTest, IconRecordsKeepTheNewestThousand) {
  std::int64_t clock = 1'000'000;
  // The limit is 1000 rows, and the clock is injected so record times are fixed.
  IconRecordsDao icons(db, 1000, [&] { return TimePoint(std::chrono::milliseconds(clock)); });
  // Rows u1 to u1000 are inserted with times 1 to 1000, so u1 is the oldest.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
      "INSERT INTO icon_records SELECT 'u' || i, i FROM n");
  // Putting an existing url updates its time to the clock, which moves it to the front, newest
  // first, without adding a row.
  await(loop, icons.put("u500"));
  auto rows = await(loop, icons.query());
  ASSERT_EQ(rows.size(), 1000u);
  EXPECT_EQ(rows.front(), (IconRecord{"u500", clock}));
  // A new url would make 1001 rows, so the oldest, u1, is removed and u2 becomes the last.
  await(loop, icons.put("fresh"));
  rows = await(loop, icons.query());
  ASSERT_EQ(rows.size(), 1000u);
  EXPECT_EQ(rows.back().url, "u2") << "the oldest went";
  EXPECT_EQ(await(loop, icons.del("missing")), 0);
}

TEST_F(ListsStoreTest, IpQualityIsFreshUpToTheMaximumAgeAndPutPrunes) {
  const TimePoint now = fromStoredSeconds(1'700'000'000);
  IpQualitiesDao dao(db, [&] { return now; });
  // 259200 seconds is three days.
  const std::chrono::seconds age(259200);
  auto quality = [](const std::string& ip, const char* type) {
    return nlohmann::ordered_json{{"ip", ip}, {"source", "svc"}, {"type", type}, {"organization", nullptr},
                                  {"asn", 13335.0}, {"isProxy", nullptr}, {"isVpn", true}};
  };
  // A record exactly the maximum age old is still fresh. One second older is not.
  await(loop, dao.put(quality("1.1.1.1", "hosting"), now - age, age));
  await(loop, dao.put(quality("2.2.2.2", "mobile"), now - age - 1s, age));
  auto edge = await(loop, dao.fresh("1.1.1.1", age));
  ASSERT_TRUE(edge.has_value());
  // The stored null isProxy reads as false, and the asn 13335.0 compares equal to 13335.
  EXPECT_EQ(edge->quality["isProxy"], false);
  EXPECT_EQ(edge->quality["asn"], 13335);
  EXPECT_FALSE(await(loop, dao.fresh("2.2.2.2", age)).has_value());
  await(loop, dao.put(quality("3.3.3.3", "business"), now, age));
  EXPECT_EQ(await(loop, db.run([](sql::Connection& c) { return sql::count(c, schema::ipQualities()); })), 2);
  // A type the reader does not accept makes the record not fresh. Storing it again with a known
  // type makes it fresh again.
  exec("UPDATE ip_qualities SET quality = json_set(quality, '$.type', 'satellite') WHERE ip = '3.3.3.3'");
  EXPECT_FALSE(await(loop, dao.fresh("3.3.3.3", age)).has_value());
  await(loop, dao.put(quality("3.3.3.3", "business"), now, age));
  EXPECT_TRUE(await(loop, dao.fresh("3.3.3.3", age)).has_value());
}

}  // namespace
}  // namespace zorvik

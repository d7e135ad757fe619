/*
 * Tests the generic table helpers and JSON column readers against a temporary database, with the
 * shared print console routed into logs so tests can count warnings. proxies builds a Selectable
 * over custom_proxies that maps rows through toProxy and sorts them by order. insertProxy writes
 * raw rows so that damaged values can be planted.
 */
#include <gtest/gtest.h>

#include "app/common/print.h"
#include "app/database/app_data.h"
#include "app/database/converters.h"
#include "app/database/schema.h"
#include "app/database/table_access.h"
#include "app/database/tests/test_support.h"
#include "platform/sql/testing/temp_dir.h"

namespace zorvik {
namespace {

using testing::await;

struct Proxy {
  std::int64_t id;
  JsonMap definition;
  std::optional<std::string> order;
};

// readJsonMap throws on text that is not a JSON object, which is what makes a row unreadable in
// the skip test.
Proxy toProxy(const sql::Row& row) {
  return {row.int64("id"), readJsonMap(row.text("definition")), row.optText("order")};
}

class TableAccessTest : public ::testing::Test {
 protected:
  // Routes console output into logs; the destructor unhooks it, because the lambda holds this and
  // would otherwise outlive the fixture.
  TableAccessTest() {
    commonPrint().setConsole([this](std::string_view line) { logs.emplace_back(line); });
  }
  ~TableAccessTest() override { commonPrint().setConsole(nullptr); }

  rt::TestLoop loop;
  sql::testing::TempDir dir{sql::testing::TempDir::memoryBacked()};
  Database db{{[this]() -> rt::Future<std::string> { co_return dir.file("database.sqlite"); }, LadderHooks{}, {}}};
  std::vector<std::string> logs;

  Selectable<Proxy> proxies() {
    const auto& t = schema::customProxies();
    // No filter (nullopt), sorted ascending by the order column.
    return readable<Proxy>(t, toProxy, std::nullopt, {sql::asc(t, "order")});
  }
  void insertProxy(std::int64_t id, const std::string& definition, const std::string& order) {
    await(loop, db.run([=](sql::Connection& c) {
      put(c, schema::customProxies(), {{"id", id}, {"definition", definition}, {"order", order}});
    }));
  }
};

// Row 2 holds text that is not JSON, so it is dropped; rows 1 and 3 keep their order, and exactly
// one log line names the table.
TEST_F(TableAccessTest, UnreadableRowIsSkippedAndLoggedOnce) {
  insertProxy(1, R"({"name":"a"})", "a0");
  insertProxy(2, "not json", "a1");
  insertProxy(3, R"({"name":"c"})", "a2");
  auto rows = await(loop, proxies().get(db));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, 1);
  EXPECT_EQ(rows[1].id, 3);
  int skipped = 0;
  for (const auto& l : logs) skipped += l.find("Skipped unreadable custom_proxies row: ") != std::string::npos;
  EXPECT_EQ(skipped, 1);
}

// watch emits once for the empty table and again after the two-row batch commits. Cancelling
// before sizes goes out of scope stops the callback from writing to it.
TEST_F(TableAccessTest, WatchEmitsForEmptyTableAndAfterABatch) {
  std::vector<std::size_t> sizes;
  auto sub = proxies().watch(db).listen([&](const std::vector<Proxy>& v) { sizes.push_back(v.size()); });
  ASSERT_TRUE(loop.runUntil([&] { return sizes.size() == 1; }));
  EXPECT_EQ(sizes[0], 0u);
  sql::Batch batch;
  for (std::int64_t id : {1, 2}) batch.upsert(schema::customProxies(), {{"id", id}, {"definition", std::string("{}")}});
  await(loop, db.run([batch](sql::Connection& c) { batch.run(c); }));
  ASSERT_TRUE(loop.runUntil([&] { return sizes.size() == 2; }));
  EXPECT_EQ(sizes[1], 2u);
  sub.cancel();
}

// 1801 keys split into queries of at most 900 arguments each: 900, 900 and 1. No keys means no
// query is added.
TEST_F(TableAccessTest, ChunkedDeletesAndSetAll) {
  const auto& rules = schema::rules();
  std::vector<sql::Value> keys;
  for (std::int64_t i = 0; i < 1801; ++i) keys.emplace_back(i);
  sql::Batch chunks;
  deleteInChunks(chunks, rules, keys, [&](const std::vector<sql::Value>& k) { return sql::col(rules, "id").in(k); });
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks.queries()[0].args.size(), 900u);
  EXPECT_EQ(chunks.queries()[1].args.size(), 900u);
  EXPECT_EQ(chunks.queries()[2].args.size(), 1u);
  sql::Batch none;
  deleteInChunks(none, rules, {}, [&](const std::vector<sql::Value>& k) { return sql::col(rules, "id").in(k); });
  EXPECT_EQ(none.size(), 0u);

  // Both global rules have NULL profile_id, and the zero profile count confirms no profile was
  // needed.
  await(loop, db.run([](sql::Connection& c) {
    c.execute("INSERT INTO rules (id, profile_id, rule_action) VALUES (1, NULL, 'MATCH'), (2, NULL, 'MATCH')");
  }));
  EXPECT_EQ(await(loop, db.run([](sql::Connection& c) { return sql::count(c, schema::profiles()); })), 0);
  sql::Batch replace;
  // With no new rows, setAll replaces only the rows matching id = 1, so one of the two rules
  // remains.
  setAll(replace, rules, {}, sql::col(rules, "id").eq(std::int64_t{1}));
  await(loop, db.run([replace](sql::Connection& c) { replace.run(c); }));
  EXPECT_EQ(await(loop, db.run([](sql::Connection& c) { return sql::count(c, schema::rules()); })), 1);
}

// A string map reads only when it is an object of string values. An array, a non-string value or
// broken JSON all read as empty and log the discard message.
TEST_F(TableAccessTest, DamagedJsonColumnsReadAsEmptyAndNameTheirLabel) {
  struct Case {
    const char* text;
    std::size_t size;
  };
  for (const Case& c : {Case{R"({"a":"b"})", 1}, Case{"[]", 0}, Case{R"({"a":1})", 0}, Case{"{", 0}}) {
    SCOPED_TRACE(c.text);
    logs.clear();
    EXPECT_EQ(readStringMap(c.text).size(), c.size);
    EXPECT_EQ(!logs.empty() && logs[0].find("Discarded damaged string map and restored defaults: ") != std::string::npos,
              c.size == 0);
  }
  // The set drops the duplicate "a" and a list read from an object is empty, yet readJsonMap
  // throws on an array instead of returning empty.
  EXPECT_EQ(readStringSet(R"(["a","b","a"])"), (StringSet{"a", "b"}));
  EXPECT_TRUE(readStringList("{}").empty());
  EXPECT_THROW(readJsonMap("[1]"), std::invalid_argument);
}

// clearAppData deletes the database with its stale journal and the profiles folder, keeps scripts,
// and removes only the zorvik.version key from shared preferences.
TEST_F(TableAccessTest, ClearAppDataRemovesDatabaseJournalsAndProfiles) {
  PlatformDirs dirs;
  const std::string home = dir.file("home");
  dirs.support = [home]() -> rt::Future<std::string> { co_return home; };
  dirs.temporary = dirs.support;
  dirs.cache = dirs.support;
  dirs.downloads = []() -> rt::Future<std::optional<std::string>> { co_return std::nullopt; };
  AppPath paths(dirs);
  testing::writeFile(home + "/shared_preferences.json", R"({"zorvik.version": 1, "other": 2})");
  testing::writeFile(home + "/profiles/1.yaml", "a: 1");
  testing::writeFile(home + "/scripts/2.js", "x");
  Database appDb({[&paths]() { return paths.databasePath(); }, LadderHooks{}, {}});
  // Running an empty job opens the database, so its file exists before clearing.
  await(loop, appDb.run([](sql::Connection&) {}));
  testing::writeFile(home + "/database.sqlite-journal", "stale");
  AtomicFilePreferencesStore store(paths.sharedPreferencesPath());
  Preferences prefs(store);
  await(loop, clearAppData(prefs, appDb, paths));
  EXPECT_FALSE(std::filesystem::exists(home + "/database.sqlite"));
  EXPECT_FALSE(std::filesystem::exists(home + "/database.sqlite-journal"));
  EXPECT_FALSE(std::filesystem::exists(home + "/profiles"));
  EXPECT_TRUE(std::filesystem::exists(home + "/scripts/2.js"));
  EXPECT_EQ(nlohmann::json::parse(testing::readFile(home + "/shared_preferences.json")), nlohmann::json({{"other", 2}}));
  // Nothing there is fine too.
  Database empty({[&paths]() { return paths.databasePath(); }, LadderHooks{}, {}});
  EXPECT_NO_THROW(await(loop, clearAppData(prefs, empty, paths)));
}

}  // namespace
}  // namespace zorvik

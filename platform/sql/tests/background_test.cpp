/*
 * Tests BackgroundConnection against a real database file. Jobs run in submission order on one
 * lazily opened connection, errors travel back through futures, watches re-run only for writes
 * touching their tables, and a failed open or a close is remembered for later jobs. The fixture
 * pumps a TestLoop until futures complete.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/runtime/loop.h"
#include "platform/sql/background.h"
#include "platform/sql/error.h"
#include "platform/sql/query.h"
#include "platform/sql/testing/temp_dir.h"

namespace {

std::int64_t countOf(sql::Connection& c, const std::string& table) {
  return sql::readInt64(c, {"SELECT count(*) FROM " + table, {}, {}});
}

class BackgroundTest : public ::testing::Test {
 protected:
  // The factory counts each open, creates three tables and turns foreign keys on, which the
  // cascade check needs; opened shows the connection is opened once, not once per job.
  BackgroundTest()
      : db([this]() -> std::unique_ptr<sql::Connection> {
          ++opened;
          auto c = sql::Connection::open(dir.file("bg.sqlite"));
          c->execute(
              "CREATE TABLE IF NOT EXISTS parent (id INTEGER PRIMARY KEY);"
              "CREATE TABLE IF NOT EXISTS child (id INTEGER PRIMARY KEY, parent_id INTEGER NOT NULL "
              "REFERENCES parent (id) ON DELETE CASCADE);"
              "CREATE TABLE IF NOT EXISTS other (id INTEGER PRIMARY KEY);");
          c->setForeignKeys(true);
          return c;
        }) {}

  // Runs the loop until the future completes and then calls get, so a stored exception is rethrown
  // in the test; void futures still call get for that reason.
  template <typename T>
  auto await(rt::Future<T> f) {
    EXPECT_TRUE(loop.runUntil([&] { return f.isCompleted(); }));
    if constexpr (std::is_void_v<T>) {
      f.get();
    } else {
      return f.get();
    }
  }

  // Members are built in declaration order and destroyed in reverse, so loop and dir exist before
  // db and outlive it, as the factory uses dir.
  rt::TestLoop loop;
  sql::testing::TempDir dir;
  std::atomic<int> opened{0};
  sql::BackgroundConnection db;
};

TEST_F(BackgroundTest, StatementsRunInOrderAndFailuresTravel) {
  auto a = db.run([](sql::Connection& c) { c.execute("INSERT INTO parent VALUES (1)"); });
  auto b = db.run([](sql::Connection& c) { return countOf(c, "parent"); });
  // Parent 42 does not exist, so the foreign key makes this insert fail inside the connection, and
  // the error reaches bad as sql::Error.
  auto bad = db.run([](sql::Connection& c) { c.execute("INSERT INTO child VALUES (1, 42)"); });
  // b counting a's row, with a already complete, shows the jobs ran in the order they were queued.
  EXPECT_EQ(await(b), 1);
  EXPECT_TRUE(a.isCompleted());
  EXPECT_TRUE(loop.runUntil([&] { return bad.isCompleted(); }));
  EXPECT_THROW(bad.get(), sql::Error);
  EXPECT_EQ(opened, 1);
}

TEST_F(BackgroundTest, WatchReRunsAfterWritesToItsTablesOnly) {
  std::vector<std::int64_t> seen;
  auto sub = db.watch<std::int64_t>({"parent", "child"}, [](sql::Connection& c) { return countOf(c, "child"); })
                 .listen([&](const std::int64_t& n) { seen.push_back(n); });
  // A watch delivers its first result without any write.
  ASSERT_TRUE(loop.runUntil([&] { return seen.size() == 1; }));
  EXPECT_EQ(seen.back(), 0);

  await(db.run([](sql::Connection& c) { c.execute("INSERT INTO parent VALUES (1); INSERT INTO child VALUES (5, 1)"); }));
  ASSERT_TRUE(loop.runUntil([&] { return !seen.empty() && seen.back() == 1; }));

  const auto before = seen.size();
  await(db.run([](sql::Connection& c) { c.execute("INSERT INTO other VALUES (1)"); }));
  // Draining pending work first means any re-run caused by the unrelated write would already show
  // up in seen.
  loop.flush();
  EXPECT_EQ(seen.size(), before) << "a write to an unrelated table re-ran the query";

  // The cascade empties child although only parent was named.
  await(db.run([](sql::Connection& c) { c.execute("DELETE FROM parent WHERE id = 1"); }));
  ASSERT_TRUE(loop.runUntil([&] { return seen.back() == 0; }));

  // Cancelling the only subscription removes the watch.
  sub.cancel();
  EXPECT_EQ(db.watchCount(), 0u);
}

TEST(BackgroundOpen, FailedOpeningIsRememberedAndClosedStaysClosed) {
  rt::TestLoop loop;
  int attempts = 0;
  sql::BackgroundConnection broken([&]() -> std::unique_ptr<sql::Connection> {
    ++attempts;
    throw sql::Error(1, "cannot migrate");
  });
  auto first = broken.run([](sql::Connection&) { return 1; });
  auto second = broken.run([](sql::Connection&) { return 2; });
  ASSERT_TRUE(loop.runUntil([&] { return second.isCompleted(); }));
  EXPECT_THROW(first.get(), sql::Error);
  EXPECT_THROW(second.get(), sql::Error);
  // The opening error is kept: a single attempt serves both jobs, and each fails with it.
  EXPECT_EQ(attempts, 1);

  sql::testing::TempDir dir;
  sql::BackgroundConnection good([&] { return sql::Connection::open(dir.file("c.sqlite")); });
  auto closed = good.close();
  auto after = good.run([](sql::Connection&) { return 3; });
  ASSERT_TRUE(loop.runUntil([&] { return after.isCompleted(); }));
  // The close itself succeeds, and a job queued after it fails instead of opening the connection
  // again.
  EXPECT_NO_THROW(closed.get());
  EXPECT_THROW(after.get(), sql::Error);
}

}  // namespace

/*
 * Exercises restore against a memory-backed temporary database whose sealer keys off a file in the
 * same directory. Each test awaits restore on the test loop, then reads results back through
 * answer, which flattens the first column of a query into one string.
 */
#include <gtest/gtest.h>

#include "app/common/print.h"
#include "app/database/restore.h"
#include "app/database/schema.h"
#include "app/database/tests/test_support.h"
#include "platform/sql/testing/temp_dir.h"

namespace zorvik {
namespace {

using testing::await;

// Yields n order keys "a0", "a1", ... by position; restore takes it as its source of order keys.
std::vector<std::string> keys(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back("a" + std::string(1, static_cast<char>('0' + i)));
  return out;
}

class RestoreTest : public ::testing::Test {
 protected:
  // Joins column 0 of every row with ";" and writes NULL as "NULL"; no rows gives "" and one row
  // gives no separator.
  std::string answer(const std::string& q) {
    return await(loop, db.run([q](sql::Connection& c) {
      std::string out;
      sql::forEach(c, {q, {}, {}}, [&](const sql::Statement& st) {
        if (!out.empty()) out += ";";
        out += st.isNull(0) ? "NULL" : st.columnText(0);
      });
      return out;
    }));
  }
  rt::TestLoop loop;
  sql::testing::TempDir dir{sql::testing::TempDir::memoryBacked()};
  std::shared_ptr<SecretSealer> sealer = std::make_shared<FileKeySealer>(dir.file("secret.key"));
  Database db{{[this]() -> rt::Future<std::string> { co_return dir.file("database.sqlite"); }, LadderHooks{}, {}, sealer}};
  ProfilesDao profiles{db, sealer};
};

TEST_F(RestoreTest, OrphansAreDroppedAndARepeatUpdatesInPlace) {
  RestoreData data;
  ProfileRow p;
  p.id = 1;
  p.label = "legacy";
  p.url = "http://a";
  data.profiles = {p};
  RuleRow own;
  own.id = 10;
  own.profileId = 1;
  own.ruleAction = "MATCH";
  RuleRow orphan = own;
  orphan.id = 11;
  orphan.profileId = 42;
  RuleRow global = own;
  global.id = 12;
  global.profileId.reset();
  data.rules = {own, orphan, global};
  // Rule 99 does not exist, so that pair must be dropped, while the pair for global rule 12 is
  // kept.
  data.disabledRules = {{1, 12}, {1, 99}};
  ASSERT_NO_THROW(await(loop, restore(db, profiles, data, keys)));
  EXPECT_EQ(answer("SELECT id FROM rules ORDER BY id"), "10;12");
  // The orders are a0 and a2, not a0 and a1: rules get keys by their position in data.rules, so
  // the dropped orphan still uses up a1.
  EXPECT_EQ(answer("SELECT \"order\" FROM rules ORDER BY id"), "a0;a2");
  EXPECT_EQ(answer("SELECT rule_id FROM disabled_rules"), "12");
  // A second restore of the same data must update profile 1 in place rather than add a copy.
  await(loop, restore(db, profiles, data, keys));
  EXPECT_EQ(answer("SELECT count(*) FROM profiles"), "1");
}

// With empty RestoreData the path provider must never run, so opened stays 0 and no file appears.
TEST_F(RestoreTest, NothingToRestoreOpensNothing) {
  int opened = 0;
  Database lazy({[&]() -> rt::Future<std::string> {
                   ++opened;
                   co_return dir.file("never.sqlite");
                 },
                 LadderHooks{}, {}});
  ProfilesDao dao(lazy, sealer);
  await(loop, restore(lazy, dao, RestoreData{}, keys));
  EXPECT_EQ(opened, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("never.sqlite")));
}

}  // namespace
}  // namespace zorvik

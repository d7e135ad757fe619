/*
 * Tests for ProfilesDao against a real SQLite file kept in a memory-backed temporary folder. The
 * fixture opens a Database with a file-key sealer, so profile secrets are sealed when written and
 * unsealed when read, and it captures printed lines so the tests can inspect repair messages.
 * stored() reads one raw column so the tests can check what actually reached the table. The tests
 * cover a full round trip, repair of damaged rows, sealing of plain secrets left in older files,
 * and the sort order of profiles.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/common/print.h"
#include "app/database/profiles_dao.h"
#include "app/database/schema.h"
#include "app/database/tests/test_support.h"
#include "platform/sql/testing/temp_dir.h"

namespace zorvik {
namespace {

using testing::await;
using namespace std::chrono_literals;

class ProfilesDaoTest : public ::testing::Test {
 protected:
  ProfilesDaoTest() { commonPrint().setConsole([this](std::string_view l) { logs.emplace_back(l); }); }
  ~ProfilesDaoTest() override { commonPrint().setConsole(nullptr); }
  // Reads one column of a profile as text; coalesce turns SQL NULL into the text "NULL" so a test
  // can tell it from an empty string.
  std::string stored(std::int64_t id, const char* column) {
    return await(loop, db.run([=](sql::Connection& c) {
      auto rows = sql::readAll(c, {std::string("SELECT coalesce(\"") + column + "\", 'NULL') AS v FROM profiles WHERE id = ?",
                                   {id}, {}});
      return rows.at(0).text("v");
    }));
  }

  rt::TestLoop loop;
  sql::testing::TempDir dir{sql::testing::TempDir::memoryBacked()};
  // The same sealer goes to the Database and to the DAO, so both use one key file.
  std::shared_ptr<SecretSealer> sealer = std::make_shared<FileKeySealer>(dir.file("secret.key"));
  Database db{{[this]() -> rt::Future<std::string> { co_return dir.file("database.sqlite"); }, LadderHooks{}, {}, sealer}};
  ProfilesDao dao{db, sealer};
  std::vector<std::string> logs;
};

TEST_F(ProfilesDaoTest, RoundTripSealsTheSecretAndStoresWholeSeconds) {
  ProfileRow p;
  p.id = 7;
  p.label = "Sub";
  p.url = "http://a";
  p.ageSecretKey = "AGE-SECRET-KEY-1QQQ";
  // Only whole seconds are stored, so the 750 ms part is lost and the expected row uses the time
  // without it.
  p.lastUpdateDate = fromStoredSeconds(1700000000) + 750ms;
  p.scriptId = 3;
  p.autoUpdateDurationMillis = 1500;
  p.subscriptionInfo = SubscriptionUsage{1, 2, 3, 4};
  p.selectedMap = {{"GLOBAL", "A"}};
  p.unfoldSet = {"G"};
  await(loop, dao.put(p));
  auto back = await(loop, dao.get(7));
  ASSERT_TRUE(back.has_value());
  ProfileRow expected = p;
  expected.lastUpdateDate = fromStoredSeconds(1700000000);
  EXPECT_EQ(*back, expected);
  // A set scriptId is stored as extend_type "script"; after the reset below it becomes "standard".
  EXPECT_EQ(stored(7, "extend_type"), "script");
  EXPECT_EQ(stored(7, "exit_targets"), "{}");
  EXPECT_EQ(stored(7, "overrides"), "NULL");
  const std::string secret = stored(7, "age_secret_key");
  // The stored secret carries the sealed prefix and contains no plain text.
  EXPECT_EQ(secret.rfind("sealed:v1:", 0), 0u);
  EXPECT_EQ(secret.find("AGE-SECRET"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("secret.key").c_str(), &st), 0);
  // The key file must be readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  p.ageSecretKey.clear();
  p.scriptId.reset();
  await(loop, dao.put(p));
  // An empty secret is stored as NULL, not as a sealed empty string.
  EXPECT_EQ(stored(7, "age_secret_key"), "NULL");
  EXPECT_EQ(stored(7, "extend_type"), "standard");
}

TEST_F(ProfilesDaoTest, DamagedColumnsAreRepairedAndUnknownKindsSkipped) {
  await(loop, db.run([](sql::Connection& c) {
    // Row 1 has damaged JSON columns and a sealed secret that does not open. Row 2 has the kind
    // 'remote', and row 3 has partial subscription info.
    c.execute(
        "INSERT INTO profiles (id, type, label, url, extend_type, auto_update_duration_millis, auto_update, "
        "selected_map, unfold_set, overrides, subscription_info, age_secret_key, \"order\") VALUES "
        "(1, 'url', 'a', 'http://a', 'standard', 0, 0, '[]', '[]', '[]', 'oops', 'sealed:v1:AAAA', 1), "
        "(2, 'remote', 'b', '', 'standard', 0, 0, '{}', '[]', NULL, NULL, NULL, 0), "
        "(3, 'file', 'c', '', 'standard', 0, 0, '{}', '[]', NULL, '{\"upload\":5}', NULL, NULL)");
  }));
  auto rows = await(loop, dao.query().get(db));
  // The row with the kind 'remote' is skipped, so only rows 1 and 3 load, in that order.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, 1);
  EXPECT_TRUE(rows[0].selectedMap.empty());
  EXPECT_FALSE(rows[0].overrides.has_value());
  EXPECT_FALSE(rows[0].subscriptionInfo.has_value());
  // A sealed secret that cannot be opened reads as an empty string.
  EXPECT_EQ(rows[0].ageSecretKey, "");
  // Missing subscription fields default to zero, so only upload = 5 comes through.
  EXPECT_EQ(rows[1].subscriptionInfo, (SubscriptionUsage{5, 0, 0, 0}));
  auto has = [&](const std::string& text) {
    return std::any_of(logs.begin(), logs.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(has("Discarded damaged profile overrides and restored defaults: "));
  EXPECT_TRUE(has("Discarded damaged subscription info and restored defaults: "));
  EXPECT_TRUE(has("Skipped unreadable profiles row: "));
  // Log lines must never contain the stored secret text.
  EXPECT_FALSE(has("sealed:v1:AAAA"));
  EXPECT_EQ(await(loop, dao.customIds()), std::vector<std::int64_t>{});
}

TEST_F(ProfilesDaoTest, PlainLegacySecretsAreSealedOnceAfterOpening) {
  const std::string path = dir.file("legacy.sqlite");
  {
    // Opened with no sealer, so the inserted secret stays plain text, as in an older file.
    auto c = openDatabaseFile(path, LadderHooks{});
    c->execute(
        "INSERT INTO profiles (id, type, label, url, age_secret_key, extend_type, auto_update_duration_millis, "
        "auto_update, selected_map, unfold_set) VALUES (1, 'url', 'a', 'http://a', 'AGE-SECRET-KEY-1PLAIN', "
        "'standard', 0, 0, '{}', '[]')");
  }
  // Opening with a sealer seals the plain secrets left in the file; toProfileRow still returns the
  // original text.
  auto c = openDatabaseFile(path, LadderHooks{}, {}, sealer);
  auto row = sql::readAll(*c, {"SELECT age_secret_key FROM profiles", {}, {}}).at(0);
  EXPECT_TRUE(SecretSealer::isSealed(row.text("age_secret_key")));
  EXPECT_EQ(ProfilesDao::toProfileRow(sql::readAll(*c, sql::Select(schema::profiles()).build()).at(0), *sealer).ageSecretKey,
            "AGE-SECRET-KEY-1PLAIN");
  // All secrets are already sealed after opening, so a second pass seals none.
  EXPECT_EQ(ProfilesDao::resealLegacySecrets(*c, *sealer), 0);
}

TEST(ProfilesOrder, CompareMatchesTheStoredOrder) {
  auto p = [](std::int64_t id, std::optional<std::int64_t> order) {
    ProfileRow r;
    r.id = id;
    r.order = order;
    return r;
  };
  // Profiles with an order sort by order first, then by id; profiles without an order come after
  // them, sorted by id among themselves.
  EXPECT_LT(ProfilesDao::compare(p(9, 1), p(1, 2)), 0);
  EXPECT_LT(ProfilesDao::compare(p(9, 5), p(1, std::nullopt)), 0);
  EXPECT_LT(ProfilesDao::compare(p(1, 2), p(9, 2)), 0);
  EXPECT_GT(ProfilesDao::compare(p(9, std::nullopt), p(1, std::nullopt)), 0);
}

}  // namespace
}  // namespace zorvik

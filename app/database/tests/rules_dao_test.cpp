/*
 * Checks RulesDao ordering, disabling, bulk replacement, provider and target renames, and deletion
 * on a temporary database seeded with profiles 1 and 2. Rules are built with rule and written one
 * at a time through putRule. Results are compared as id lists via idsOf, so each expectation pins
 * down both membership and order.
 */
#include <gtest/gtest.h>

#include "app/database/rules_dao.h"
#include "app/database/schema.h"
#include "app/database/tests/test_support.h"
#include "platform/sql/testing/temp_dir.h"

namespace zorvik {
namespace {

using testing::await;

// Order keys "a0", "a1", ... by position; setProfileRulesWithBatch draws from these, as the a0
// given to rule 7 below shows.
std::vector<std::string> simpleKeys(std::size_t n) {
  std::vector<std::string> k;
  for (std::size_t i = 0; i < n; ++i) k.push_back("a" + std::string(1, static_cast<char>('0' + i)));
  return k;
}

// A rule aimed at DIRECT; unless given, its action is DOMAIN and its content "x.com".
RuleRow rule(std::int64_t id, std::optional<std::int64_t> profile, std::optional<std::string> order,
             std::string action = "DOMAIN", std::optional<std::string> content = "x.com") {
  RuleRow r;
  r.id = id;
  r.profileId = profile;
  r.ruleAction = std::move(action);
  r.content = std::move(content);
  r.ruleTarget = "DIRECT";
  r.order = std::move(order);
  return r;
}

std::vector<std::int64_t> idsOf(const std::vector<RuleRow>& rules) {
  std::vector<std::int64_t> out;
  for (const auto& r : rules) out.push_back(r.id);
  return out;
}

class RulesDaoTest : public ::testing::Test {
 protected:
  // Inserts profile 1 (url) and profile 2 (custom) so rules can belong to either.
  void SetUp() override {
    await(loop, db.run([](sql::Connection& c) {
      c.execute(
          "INSERT INTO profiles (id, type, label, url, extend_type, auto_update_duration_millis, auto_update, "
          "selected_map, unfold_set) VALUES (1, 'url', 'a', 'http://a', 'standard', 0, 0, '{}', '[]'), "
          "(2, 'custom', 'b', '', 'standard', 0, 0, '{}', '[]')");
    }));
  }
  void putAll(const std::vector<RuleRow>& rules) {
    for (const auto& r : rules) await(loop, dao.putRule(r));
  }

  rt::TestLoop loop;
  sql::testing::TempDir dir{sql::testing::TempDir::memoryBacked()};
  Database db{{[this]() -> rt::Future<std::string> { co_return dir.file("database.sqlite"); }, LadderHooks{}, {}}};
  RulesDao dao{db, simpleKeys};
};

// Own rules come first by key (2 at a1 before 1 at a5), then global rules by key, with the keyless
// rule 3 last. Disabling pair (1, 5) hides 5 from profile 1's added rules only; profile 2 and
// queryGlobalRules still list it.
TEST_F(RulesDaoTest, AddedRulesAreOwnThenGlobalByKeyAndHideDisabledOnes) {
  putAll({rule(1, 1, "a5"), rule(2, 1, "a1"), rule(3, std::nullopt, std::nullopt), rule(4, std::nullopt, "a0"),
          rule(5, std::nullopt, "a2"), rule(6, 2, "a0")});
  await(loop, dao.putDisabled(1, 5));
  EXPECT_EQ(idsOf(await(loop, dao.queryAddedRules(1).get(db))), (std::vector<std::int64_t>{2, 1, 4, 3}));
  EXPECT_EQ(idsOf(await(loop, dao.queryAddedRules(2).get(db))), (std::vector<std::int64_t>{6, 4, 5, 3}));
  EXPECT_EQ(idsOf(await(loop, dao.queryGlobalRules().get(db))), (std::vector<std::int64_t>{4, 5, 3}));
  EXPECT_EQ(idsOf(await(loop, dao.queryProfileRules(1).get(db))), (std::vector<std::int64_t>{2, 1}));
  EXPECT_EQ(await(loop, dao.queryDisabledRuleIds(1).get(db)), (std::vector<std::int64_t>{5}));
}

// Disabling the same pair twice leaves one id, and rewriting rule 5 through putRule keeps that
// pair. Deleting a pair that was never stored reports 0 rows.
TEST_F(RulesDaoTest, RewritingARuleKeepsItsDisabledPairs) {
  putAll({rule(5, std::nullopt, "a0")});
  await(loop, dao.putDisabled(1, 5));
  await(loop, dao.putDisabled(1, 5));
  RuleRow edited = rule(5, std::nullopt, "a0", "DOMAIN_SUFFIX", "y.com");
  await(loop, dao.putRule(edited));
  EXPECT_EQ(await(loop, dao.queryDisabledRuleIds(1).get(db)), (std::vector<std::int64_t>{5}));
  EXPECT_EQ(await(loop, dao.queryGlobalRules().get(db)).at(0), edited);
  EXPECT_EQ(await(loop, dao.delDisabled(1, 99)), 0);
}

// The batch moves rules 7 and 8 into profile 1 whatever profileId they carried and rekeys them
// ("zz" becomes a0). It also drops profile 1's old rule along with its disabled pair, while
// profile 2 and global rule 3 stay as they were.
TEST_F(RulesDaoTest, ReplacingAProfilesRulesTouchesNothingElse) {
  putAll({rule(1, 1, "a0"), rule(2, 2, "a0"), rule(3, std::nullopt, "a0")});
  await(loop, dao.putDisabled(1, 1));
  sql::Batch batch;
  dao.setProfileRulesWithBatch(1, batch, {rule(7, 2, "zz"), rule(8, std::nullopt, std::nullopt)});
  await(loop, db.run([batch](sql::Connection& c) { batch.run(c); }));
  auto own = await(loop, dao.queryProfileRules(1).get(db));
  EXPECT_EQ(idsOf(own), (std::vector<std::int64_t>{7, 8}));
  EXPECT_EQ(own[0].order, "a0");
  EXPECT_EQ(own[0].profileId, 1);
  EXPECT_TRUE(await(loop, dao.queryDisabledRuleIds(1).get(db)).empty());
  EXPECT_EQ(idsOf(await(loop, dao.queryProfileRules(2).get(db))), (std::vector<std::int64_t>{2}));

  // An empty list clears profile 1 entirely; rule 8 goes with it because it was stored under
  // profile 1, not as global.
  sql::Batch empty;
  dao.setProfileRulesWithBatch(1, empty, {});
  await(loop, db.run([empty](sql::Connection& c) { empty.run(c); }));
  EXPECT_TRUE(await(loop, dao.queryProfileRules(1).get(db)).empty());
  EXPECT_EQ(idsOf(await(loop, dao.queryGlobalRules().get(db))), (std::vector<std::int64_t>{3}));
}

// Only whole, case-sensitive references in profile 2 change: rule 1's ruleProvider field and the
// "(RULE-SET,ads)" inside rule 2, so changed is 2. "adsmore", "ADS" and the global copy are left
// alone, and an empty profile list changes nothing.
TEST_F(RulesDaoTest, ProviderRenameReachesExactReferencesInListedProfilesOnly) {
  RuleRow set = rule(1, 2, "a0", "RULE_SET", std::nullopt);
  set.ruleProvider = "ads";
  RuleRow nested = rule(2, 2, "a1", "AND", "((RULE-SET,ads),(NETWORK,udp))");
  RuleRow longer = rule(3, 2, "a2", "AND", "((RULE-SET,adsmore),(NETWORK,udp))");
  RuleRow otherCase = rule(4, 2, "a3", "OR", "((RULE-SET,ADS),(NETWORK,udp))");
  RuleRow global = set;
  global.id = 5;
  global.profileId = std::nullopt;
  putAll({set, nested, longer, otherCase, global});
  auto changed = await(loop, db.transaction([](sql::Connection& c) {
    return RulesDao::renameRuleProvider(c, {2}, "blocks", "ads");
  }));
  EXPECT_EQ(changed, 2);
  auto rows = await(loop, dao.queryProfileRules(2).get(db));
  EXPECT_EQ(rows[0].ruleProvider, "blocks");
  EXPECT_EQ(rows[1].content, "((RULE-SET,blocks),(NETWORK,udp))");
  EXPECT_EQ(rows[2].content, longer.content);
  EXPECT_EQ(rows[3].content, otherCase.content);
  EXPECT_EQ(await(loop, dao.queryGlobalRules().get(db)).at(0).ruleProvider, "ads");
  EXPECT_EQ(await(loop, db.run([](sql::Connection& c) { return RulesDao::renameRuleProvider(c, {}, "x", "y"); })), 0);
}

// targetsNaming reports only names that occur, so G is absent and an empty query answers empty;
// global rule 3 is not listed. renameRuleTarget touches profile 1 only, and delRules ignores id
// 42.
TEST_F(RulesDaoTest, TargetsAndDeletes) {
  putAll({rule(1, 1, "a0"), rule(2, 2, "a0"), rule(3, std::nullopt, "a0")});
  EXPECT_TRUE(await(loop, dao.targetsNaming({})).empty());
  auto named = await(loop, dao.targetsNaming({"DIRECT", "G"}));
  EXPECT_EQ(named, (std::map<std::int64_t, std::set<std::string>>{{1, {"DIRECT"}}, {2, {"DIRECT"}}}));
  EXPECT_EQ(await(loop, dao.renameRuleTarget(1, "PROXY", "DIRECT")), 1);
  EXPECT_EQ(await(loop, dao.queryProfileRules(2).get(db)).at(0).ruleTarget, "DIRECT");
  await(loop, dao.delRules({1, 3, 42}));
  EXPECT_EQ(idsOf(await(loop, dao.queryAddedRules(2).get(db))), (std::vector<std::int64_t>{2}));
}

// A row whose stored action names no RuleAction is left out, while its neighbour is still
// returned.
TEST_F(RulesDaoTest, UnknownActionSkipsOnlyThatRow) {
  putAll({rule(1, std::nullopt, "a0"), rule(2, std::nullopt, "a1")});
  await(loop, db.run([](sql::Connection& c) { c.execute("UPDATE rules SET rule_action = 'NOPE' WHERE id = 1"); }));
  EXPECT_EQ(idsOf(await(loop, dao.queryGlobalRules().get(db))), (std::vector<std::int64_t>{2}));
}

}  // namespace
}  // namespace zorvik

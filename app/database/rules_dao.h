// Reads and writes of the rules and disabled_rules tables. Every list is in
// order-key order with keyless rows last. A rule without a profile is a
// global added rule; the rules in force for a url or file profile are its
// own followed by the global ones it has not switched off. Writes are
// upserts, so rewriting a rule keeps its disabled pairs. Queries hand back
// selectables (read once or watched); the *WithBatch writers only add to
// the caller's batch. Loop thread; statements run on the database worker.
//
//   auto rules = co_await dao.queryAddedRules(profileId).get(db);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/database/database.h"
#include "app/database/table_access.h"

namespace zorvik {

// One stored rule. Stands in for the configuration model's Rule record
// until that lands; the fields and their meaning are the same.
struct RuleRow {
  std::int64_t id = 0;
  std::optional<std::int64_t> profileId;
  std::string ruleAction;  // the stored name, "DOMAIN_SUFFIX"
  std::optional<std::string> content;
  std::optional<std::string> ruleTarget;
  std::optional<std::string> ruleProvider;
  std::optional<std::string> subRule;
  bool noResolve = false;
  bool src = false;
  std::optional<std::string> order;
  bool customExit = false;
  bool operator==(const RuleRow&) const = default;
};

struct DisabledRuleRow {
  std::int64_t profileId = 0;
  std::int64_t ruleId = 0;
  bool operator==(const DisabledRuleRow&) const = default;
};

// The 37 stored rule action names in enumeration order.
const std::vector<std::string>& ruleActionNames();
bool nestsRules(const std::string& ruleAction);

sql::ColumnValues ruleColumns(const RuleRow& rule, std::optional<std::int64_t> profileId = std::nullopt);
// Throws for an unknown action name or a NULL in a required column.
RuleRow toRuleRow(const sql::Row& row);

// The rule-set names a rule refers to, and a copy with them renamed.
std::vector<std::string> ruleSetsOf(const RuleRow& rule);
RuleRow renamedRuleSets(const RuleRow& rule, const std::map<std::string, std::string>& renames);

class RulesDao {
 public:
  using KeyGenerator = std::function<std::vector<std::string>(std::size_t n)>;
  RulesDao(Database& db, KeyGenerator generateNKeys) : db_(db), generateNKeys_(std::move(generateNKeys)) {}

  Selectable<RuleRow> queryProfileRules(std::int64_t profileId) const { return ownedBy(profileId); }
  Selectable<RuleRow> queryGlobalRules() const { return ownedBy(std::nullopt); }
  Selectable<RuleRow> queryAddedRules(std::int64_t profileId) const;
  Selectable<std::int64_t> queryDisabledRuleIds(std::int64_t profileId) const;
  rt::Future<std::map<std::int64_t, std::set<std::string>>> targetsNaming(std::set<std::string> names);

  rt::Future<std::int64_t> putRule(RuleRow rule, std::optional<std::int64_t> profileId = std::nullopt);
  void putAllWithBatch(sql::Batch& batch, const std::vector<RuleRow>& rules,
                       const std::vector<DisabledRuleRow>& disabled) const;
  void setProfileRulesWithBatch(std::int64_t profileId, sql::Batch& batch, const std::vector<RuleRow>& rules) const;
  rt::Future<void> delRules(std::set<std::int64_t> ids);
  rt::Future<std::int64_t> order(std::string key, std::int64_t id);
  rt::Future<std::int64_t> renameRuleTarget(std::int64_t profileId, std::string newName, std::string oldName);
  rt::Future<std::int64_t> putDisabled(std::int64_t profileId, std::int64_t ruleId);
  rt::Future<std::int64_t> delDisabled(std::int64_t profileId, std::int64_t ruleId);

  // Runs inside the caller's transaction on the connection's thread.
  static std::int64_t renameRuleProvider(sql::Connection& c, const std::vector<std::int64_t>& profileIds,
                                         const std::string& newName, const std::string& oldName);

 private:
  Selectable<RuleRow> ownedBy(std::optional<std::int64_t> profileId) const;
  Database& db_;
  KeyGenerator generateNKeys_;
};

}  // namespace zorvik

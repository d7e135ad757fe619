/*
 * Converts rules and disabled_rules rows to RuleRow and back, and runs their queries and writes.
 * Reads hand back Selectables built from a filter and an order-key sort. Single writes run one
 * statement on the worker through db_.run, while the *WithBatch writers stamp each rule with a
 * generated key and only queue upserts. Rule-set references live in rule_provider of a RULE_SET
 * rule or inside the content of a nesting rule; ruleSetsOf finds them, renamedRuleSets rewrites
 * them and renameRuleProvider uses both.
 */
#include "app/database/rules_dao.h"

#include <algorithm>
#include <regex>

#include "app/database/schema.h"

namespace zorvik {
namespace {

const sql::TableDef& R() { return schema::rules(); }
const sql::TableDef& D() { return schema::disabledRules(); }

// Empty optionals become SQL NULL, so nullable columns receive NULL rather than an empty string or
// zero.
sql::Value opt(const std::optional<std::string>& v) { return v ? sql::Value(*v) : sql::Value(sql::Null{}); }
sql::Value opt(const std::optional<std::int64_t>& v) { return v ? sql::Value(*v) : sql::Value(sql::Null{}); }

const std::regex& ruleSetPattern() {
  // Group 1 is the opening parenthesis, the RULE-SET keyword and its comma; group 2 is the name;
  // group 3 is the closing comma or parenthesis, each part with its spaces. For "(RULE-SET, ads
  // ,DIRECT)" the lazy name stops before the spaces, giving group 2 "ads" and group 3 " ,". The
  // keyword ignores case.
  static const std::regex p(R"((\(\s*RULE-SET\s*,\s*)([^,()]+?)(\s*[,)]))", std::regex::icase);
  return p;
}

}  // namespace

const std::vector<std::string>& ruleActionNames() {
  static const std::vector<std::string> names{
      "DOMAIN", "DOMAIN_SUFFIX", "DOMAIN_KEYWORD", "DOMAIN_REGEX", "DOMAIN_WILDCARD", "GEOSITE", "IP_CIDR",
      "IP_CIDR6", "IP_SUFFIX", "IP_ASN", "GEOIP", "SRC_GEOIP", "SRC_IP_ASN", "SRC_IP_CIDR", "SRC_IP_SUFFIX",
      "DST_PORT", "SRC_PORT", "IN_PORT", "IN_TYPE", "IN_USER", "IN_NAME", "REMATCH_NAME", "PROCESS_PATH",
      "PROCESS_PATH_REGEX", "PROCESS_PATH_WILDCARD", "PROCESS_NAME", "PROCESS_NAME_REGEX", "PROCESS_NAME_WILDCARD",
      "UID", "NETWORK", "DSCP", "RULE_SET", "AND", "OR", "NOT", "SUB_RULE", "MATCH"};
  return names;
}

bool nestsRules(const std::string& a) { return a == "AND" || a == "OR" || a == "NOT" || a == "SUB_RULE"; }

sql::ColumnValues ruleColumns(const RuleRow& r, std::optional<std::int64_t> profileId) {
  // An explicit profileId wins over the row's own, so a rule can be filed under another profile
  // without copying it. Booleans are stored as 0 or 1.
  return {{"id", r.id},
          {"profile_id", opt(profileId ? profileId : r.profileId)},
          {"rule_action", r.ruleAction},
          {"content", opt(r.content)},
          {"rule_target", opt(r.ruleTarget)},
          {"rule_provider", opt(r.ruleProvider)},
          {"sub_rule", opt(r.subRule)},
          {"no_resolve", std::int64_t{r.noResolve}},
          {"src", std::int64_t{r.src}},
          {"order", opt(r.order)},
          {"custom_exit", std::int64_t{r.customExit}}};
}

RuleRow toRuleRow(const sql::Row& row) {
  RuleRow r;
  r.id = row.int64("id");
  r.profileId = row.optInt64("profile_id");
  r.ruleAction = row.text("rule_action");
  const auto& names = ruleActionNames();
  // A stored name outside ruleActionNames throws std::invalid_argument instead of yielding a row
  // with an unusable action.
  if (std::find(names.begin(), names.end(), r.ruleAction) == names.end()) {
    throw std::invalid_argument("unknown rule action: " + r.ruleAction);
  }
  r.content = row.optText("content");
  r.ruleTarget = row.optText("rule_target");
  r.ruleProvider = row.optText("rule_provider");
  r.subRule = row.optText("sub_rule");
  r.noResolve = row.boolean("no_resolve");
  r.src = row.boolean("src");
  r.order = row.optText("order");
  r.customExit = row.boolean("custom_exit");
  return r;
}

std::vector<std::string> ruleSetsOf(const RuleRow& rule) {
  // A RULE_SET rule names at most one set, its provider. Other non-nesting actions name none.
  if (rule.ruleAction == "RULE_SET") {
    if (rule.ruleProvider) return {*rule.ruleProvider};
    return {};
  }
  if (!nestsRules(rule.ruleAction)) return {};
  std::vector<std::string> out;
  const std::string content = rule.content.value_or("");
  // Every match adds its group 2 in content order, so a set mentioned twice appears twice. A
  // nesting rule without content yields nothing.
  for (std::sregex_iterator it(content.begin(), content.end(), ruleSetPattern()), end; it != end; ++it) {
    out.push_back((*it)[2]);
  }
  return out;
}

RuleRow renamedRuleSets(const RuleRow& rule, const std::map<std::string, std::string>& renames) {
  RuleRow out = rule;
  if (rule.ruleAction == "RULE_SET") {
    if (rule.ruleProvider) {
      auto it = renames.find(*rule.ruleProvider);
      if (it != renames.end()) out.ruleProvider = it->second;
    }
    return out;
  }
  if (!nestsRules(rule.ruleAction) || !rule.content) return out;
  std::string result;
  const std::string& content = *rule.content;
  auto last = content.cbegin();
  // Text between matches is copied unchanged and only group 2 is swapped, so spacing and the rest
  // of the rule survive. With {ads: block}, "(RULE-SET, ads ,DIRECT)" becomes "(RULE-SET, block
  // ,DIRECT)". Names not in renames are written back as they were.
  for (std::sregex_iterator it(content.begin(), content.end(), ruleSetPattern()), end; it != end; ++it) {
    const auto& m = *it;
    result.append(last, m[0].first);
    auto mapped = renames.find(m[2]);
    result += m[1].str() + (mapped != renames.end() ? mapped->second : m[2].str()) + m[3].str();
    last = m[0].second;
  }
  result.append(last, content.cend());
  out.content = result;
  return out;
}

Selectable<RuleRow> RulesDao::ownedBy(std::optional<std::int64_t> profileId) const {
  auto where = profileId ? sql::col(R(), "profile_id").eq(*profileId) : sql::col(R(), "profile_id").isNull();
  return readable<RuleRow>(R(), toRuleRow, where, {sql::asc(R(), "order")});
}

Selectable<RuleRow> RulesDao::queryAddedRules(std::int64_t profileId) const {
  sql::Query disabled = sql::Select(D()).columns({"rule_id"}).where(sql::col(D(), "profile_id").eq(profileId)).build();
  // Selects the profile's own rules and the global ones, minus every rule id that this profile has
  // a disabled pair for.
  auto where = (sql::col(R(), "profile_id").isNull() || sql::col(R(), "profile_id").eq(profileId)) &&
               sql::col(R(), "id").notInSelect(disabled);
  return readable<RuleRow>(R(), toRuleRow, where,
                           {sql::OrderTerm{sql::col(R(), "profile_id").sql() + " IS NULL ASC"}, sql::asc(R(), "order")});
}

Selectable<std::int64_t> RulesDao::queryDisabledRuleIds(std::int64_t profileId) const {
  sql::Select select(D());
  select.columns({"rule_id"}).where(sql::col(D(), "profile_id").eq(profileId));
  return Selectable<std::int64_t>(D().name, select.build(), [](const sql::Row& r) { return r.int64("rule_id"); });
}

rt::Future<std::map<std::int64_t, std::set<std::string>>> RulesDao::targetsNaming(std::set<std::string> names) {
  return db_.run([names](sql::Connection& c) {
    std::map<std::int64_t, std::set<std::string>> out;
    // An empty set returns an empty map without running a statement.
    if (names.empty()) return out;
    std::vector<sql::Value> values(names.begin(), names.end());
    auto q = sql::Select(R())
                 .columns({"profile_id", "rule_target"})
                 .distinct()
                 .where(sql::col(R(), "profile_id").isNotNull() && sql::col(R(), "rule_target").in(values))
                 .build();
    // Global rules are skipped. Each profile id maps to those of the given names that its rules
    // target, and DISTINCT keeps each pair once.
    sql::forEach(c, q, [&](const sql::Statement& st) { out[st.columnInt64(0)].insert(st.columnText(1)); });
    return out;
  });
}

rt::Future<std::int64_t> RulesDao::putRule(RuleRow rule, std::optional<std::int64_t> profileId) {
  auto values = ruleColumns(rule, profileId);
  return db_.run([values](sql::Connection& c) { return put(c, R(), values); });
}

void RulesDao::putAllWithBatch(sql::Batch& batch, const std::vector<RuleRow>& rules,
                               const std::vector<DisabledRuleRow>& disabled) const {
  // Takes one key per rule by index; keys.at throws if the generator returns fewer. Any order the
  // rule carried is replaced, and each row keeps its own profileId.
  auto keys = generateNKeys_(rules.size());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    RuleRow keyed = rules[i];
    keyed.order = keys.at(i);
    batch.upsert(R(), ruleColumns(keyed));
  }
  // disabled_rules is keyed by (profile_id, rule_id), so a repeated pair maps to the same row.
  for (const auto& d : disabled) batch.upsert(D(), {{"profile_id", d.profileId}, {"rule_id", d.ruleId}});
}

void RulesDao::setProfileRulesWithBatch(std::int64_t profileId, sql::Batch& batch,
                                        const std::vector<RuleRow>& rules) const {
  // The i-th rule gets the i-th generated key and is filed under profileId whatever its own
  // profile. setAll receives these rows with the filter selecting this profile's rules.
  auto keys = generateNKeys_(rules.size());
  std::vector<sql::ColumnValues> rows;
  rows.reserve(rules.size());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    RuleRow keyed = rules[i];
    keyed.order = keys.at(i);
    rows.push_back(ruleColumns(keyed, profileId));
  }
  setAll(batch, R(), rows, sql::col(R(), "profile_id").eq(profileId));
}

rt::Future<void> RulesDao::delRules(std::set<std::int64_t> ids) {
  return db_.run([ids](sql::Connection& c) {
    sql::Batch batch;
    std::vector<sql::Value> keys(ids.begin(), ids.end());
    // The ids are split into chunks, each deleted with its own IN clause, and the whole batch runs
    // in this one worker call.
    deleteInChunks(batch, R(), keys, [](const std::vector<sql::Value>& chunk) { return sql::col(R(), "id").in(chunk); });
    batch.run(c);
  });
}

rt::Future<std::int64_t> RulesDao::order(std::string key, std::int64_t id) {
  return db_.run([key, id](sql::Connection& c) {
    return sql::update(c, R(), {{"order", key}}, sql::col(R(), "id").eq(id));
  });
}

rt::Future<std::int64_t> RulesDao::renameRuleTarget(std::int64_t profileId, std::string newName, std::string oldName) {
  return db_.run([=](sql::Connection& c) {
    // Changes only rules of this profile whose target equals oldName exactly; global rules keep
    // theirs.
    return sql::update(c, R(), {{"rule_target", newName}},
                       sql::col(R(), "profile_id").eq(profileId) && sql::col(R(), "rule_target").eq(oldName));
  });
}

rt::Future<std::int64_t> RulesDao::putDisabled(std::int64_t profileId, std::int64_t ruleId) {
  return db_.run([=](sql::Connection& c) { return put(c, D(), {{"profile_id", profileId}, {"rule_id", ruleId}}); });
}

rt::Future<std::int64_t> RulesDao::delDisabled(std::int64_t profileId, std::int64_t ruleId) {
  return db_.run([=](sql::Connection& c) {
    return sql::remove(c, D(), sql::col(D(), "profile_id").eq(profileId) && sql::col(D(), "rule_id").eq(ruleId));
  });
}

std::int64_t RulesDao::renameRuleProvider(sql::Connection& c, const std::vector<std::int64_t>& profileIds,
                                          const std::string& newName, const std::string& oldName) {
  // No profiles means no statement and a count of 0.
  if (profileIds.empty()) return 0;
  std::vector<sql::Value> ids(profileIds.begin(), profileIds.end());
  std::int64_t count = sql::update(c, R(), {{"rule_provider", newName}},
                                   sql::col(R(), "profile_id").in(ids) &&
                                       sql::col(R(), "rule_action").eq(std::string("RULE_SET")) &&
                                       sql::col(R(), "rule_provider").eq(oldName));
  // Only the nesting actions can carry a rule set inside content, so only they are searched.
  std::vector<sql::Value> nesting;
  for (const auto& a : ruleActionNames()) {
    if (nestsRules(a)) nesting.emplace_back(a);
  }
  // A superset of the real references: LIKE ignores case and treats % and _
  // as wildcards; each candidate is checked exactly below.
  auto candidates = sql::readAll(c, sql::Select(R())
                                        .where(sql::col(R(), "profile_id").in(ids) &&
                                               sql::col(R(), "rule_action").in(nesting) &&
                                               sql::col(R(), "content").like("%" + oldName + "%"))
                                        .build());
  for (const auto& row : candidates) {
    RuleRow rule = toRuleRow(row);
    auto sets = ruleSetsOf(rule);
    // The exact test compares group 2 to oldName case-sensitively. This drops LIKE hits such as a
    // different case or a longer name that contains oldName.
    if (std::find(sets.begin(), sets.end(), oldName) == sets.end()) continue;
    RuleRow renamed = renamedRuleSets(rule, {{oldName, newName}});
    sql::update(c, R(), {{"content", opt(renamed.content)}}, sql::col(R(), "id").eq(rule.id));
    // Each rewritten rule adds one to the count however many references it held. The result is the
    // direct updates plus the rewritten nested rules.
    ++count;
  }
  return count;
}

}  // namespace zorvik

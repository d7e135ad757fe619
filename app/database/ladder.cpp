/*
 * Builds the migration schema for the application database: a creation callback plus a table of
 * numbered steps, each a lambda that runs the helpers defined here on a connection. Most helpers
 * first read the live column set and act only when the old shape is still present, so a rerun
 * skips work whose check finds it done. The caller's hooks are moved into one shared_ptr, captured
 * by the steps that parse rules, generate order keys or read module files. Within step 17 the
 * order matters: the column rename must precede the profile migration, which reads and writes
 * extend_type.
 */
#include "app/database/ladder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/database/schema.h"
#include "platform/sql/connection.h"
#include "platform/sql/query.h"

namespace zorvik {
namespace {

using sql::Connection;
using sql::quote;
using Json = nlohmann::ordered_json;

// The helpers below treat an empty set as a table that does not exist.
std::set<std::string> columnsOf(Connection& c, const std::string& table) {
  auto names = c.columnsOf(table);
  return {names.begin(), names.end()};
}

// Returns true only when it created the table. An existing table is left as it is, even if its
// columns differ from the definition.
bool createTableIfMissing(Connection& c, const sql::TableDef& table) {
  if (!columnsOf(c, table.name).empty()) return false;
  c.execute(table.createSql());
  return true;
}

void addColumnIfMissing(Connection& c, const sql::TableDef& table, const std::string& column) {
  if (columnsOf(c, table.name).count(column) != 0) return;
  // The column's definition comes from the current schema table, so the added column matches what
  // a fresh creation would produce.
  c.execute("ALTER TABLE " + table.name + " ADD COLUMN " + table.column(column).definitionSql() + ";");
}

// The presence check makes step 17 repeatable.
void renameColumnIfPresent(Connection& c) {
  if (columnsOf(c, "profiles").count("overwrite_type") != 0) {
    c.execute("ALTER TABLE profiles RENAME COLUMN overwrite_type TO extend_type");
  }
}

// Step 2: version-1 rule lines into columns, and fractional keys for the links.
void migrateV1Rules(Connection& c, const LadderHooks& hooks) {
  // A value column marks the version-1 layout. The new columns are added before the old one is
  // dropped, so each row can be read and rewritten in place.
  if (columnsOf(c, "rules").count("value") != 0) {
    // An added NOT NULL column needs a default for the rows already in the table.
    c.execute("ALTER TABLE rules ADD COLUMN rule_action TEXT NOT NULL DEFAULT \"\"");
    c.execute("ALTER TABLE rules ADD COLUMN content TEXT");
    c.execute("ALTER TABLE rules ADD COLUMN rule_target TEXT");
    c.execute("ALTER TABLE rules ADD COLUMN rule_provider TEXT");
    c.execute("ALTER TABLE rules ADD COLUMN sub_rule TEXT");
    c.execute("ALTER TABLE rules ADD COLUMN no_resolve INTEGER NOT NULL DEFAULT 0");
    c.execute("ALTER TABLE rules ADD COLUMN src INTEGER NOT NULL DEFAULT 0");
    // All lines are collected first, so the SELECT has finished before the UPDATEs touch the same
    // table.
    std::vector<std::pair<std::int64_t, std::string>> lines;
    sql::forEach(c, {"SELECT id, value FROM rules", {}, {}},
                 [&](const sql::Statement& st) { lines.emplace_back(st.columnInt64(0), st.columnText(1)); });
    // One prepared statement is reused; reset clears the previous run before the next bind.
    auto update = c.prepare(
        "UPDATE rules SET rule_action = ?, content = ?, rule_target = ?, rule_provider = ?, sub_rule = ?, "
        "no_resolve = ?, src = ? WHERE id = ?");
    for (const auto& [id, line] : lines) {
      LegacyRuleColumns r = hooks.parseRule(line, id);
      update.reset();
      // Bind order follows the placeholders, with the id last for the WHERE clause. Booleans are
      // stored as 0 or 1.
      update.bindAll(r.ruleAction, r.content, r.ruleTarget, r.ruleProvider, r.subRule, r.noResolve ? 1 : 0,
                     r.src ? 1 : 0, id);
      update.run();
    }
    // Dropped only after every row has been rewritten from it.
    c.execute("ALTER TABLE rules DROP COLUMN value");
  }
  // Runs whether or not the version-1 branch ran. The sort is by scene, then old order descending,
  // then id descending, and keys come out ascending, so old order is reversed within a scene:
  // orders 5 and 3 in one scene get keys[0] and keys[1] respectively.
  std::vector<std::int64_t> ids;
  sql::forEach(c, {"SELECT id FROM profile_rule_mapping ORDER BY scene ASC, \"order\" DESC, id DESC", {}, {}},
               [&](const sql::Statement& st) { ids.push_back(st.columnInt64(0)); });
  // keys.at throws std::out_of_range if the hook returns fewer keys than there are links.
  auto keys = hooks.generateNKeys(ids.size());
  auto update = c.prepare("UPDATE profile_rule_mapping SET \"order\" = ? WHERE id = ?");
  for (size_t i = 0; i < ids.size(); ++i) {
    update.reset();
    update.bindAll(keys.at(i), ids[i]);
    update.run();
  }
}

// Step 17: local proxies that belonged to one profile go; the shared ones stay.
void dropProfileCustomProxies(Connection& c) {
  auto columns = columnsOf(c, "custom_proxies");
  // Without profile_id the table already has its shared-only shape.
  if (columns.count("profile_id") == 0) return;
  // Profile-owned rows are deleted, and their index dropped, before the rebuild to the current
  // schema.
  c.execute("DELETE FROM custom_proxies WHERE profile_id IS NOT NULL");
  c.execute("DROP INDEX IF EXISTS idx_custom_proxies_profile_order");
  std::set<std::string> fresh;
  // The rebuild's fresh set lists schema columns the old table lacks; empty_options joins it only
  // when absent.
  if (columns.count("empty_options") == 0) fresh.insert("empty_options");
  sql::rebuildTable(c, schema::customProxies(), fresh);
}

// The seven values keep select order, rule_action through src, and are rebound positionally on
// insert.
struct OldRule {
  std::int64_t id;
  std::vector<sql::Value> values;  // rule_action .. src
};

// Step 17: profile kinds, retired extend modes, and per-profile rule links
// into owned rules and disabled pairs.
void migrateToCustomProfiles(Connection& c) {
  auto profileColumns = columnsOf(c, "profiles");
  // Rebuilds only when type is absent, marking every schema column the old table lacks as fresh.
  // type is derived from url: an empty url gives 'file', anything else 'url'.
  if (profileColumns.count("type") == 0) {
    std::set<std::string> fresh;
    for (const auto& col : schema::profiles().columns) {
      if (profileColumns.count(col.name) == 0) fresh.insert(col.name);
    }
    sql::rebuildTable(c, schema::profiles(), fresh, {{"type", "CASE WHEN url = '' THEN 'file' ELSE 'url' END"}});
  }
  // Retired ids are collected before the next statement overwrites extend_type, after which they
  // could no longer be told apart.
  std::vector<std::int64_t> retired;
  sql::forEach(c, {"SELECT id FROM profiles WHERE extend_type NOT IN ('standard', 'script')", {}, {}},
               [&](const sql::Statement& st) { retired.push_back(st.columnInt64(0)); });
  c.execute("UPDATE profiles SET extend_type = 'standard', match_target = NULL WHERE extend_type NOT IN ('standard', 'script')");
  // Without the mapping table there are no links to convert, and the rule tables are left as they
  // are.
  if (!c.hasTable("profile_rule_mapping")) return;

  // Used to skip links whose profile no longer exists.
  std::set<std::int64_t> profileIds;
  sql::forEach(c, {"SELECT id FROM profiles", {}, {}},
               [&](const sql::Statement& st) { profileIds.insert(st.columnInt64(0)); });
  std::set<std::int64_t> retiredSet(retired.begin(), retired.end());
  std::vector<OldRule> oldRules;
  if (c.hasTable("rules")) {
    sql::forEach(c,
                 {"SELECT id, rule_action, content, rule_target, rule_provider, sub_rule, no_resolve, src FROM rules",
                  {},
                  {}},
                 [&](const sql::Statement& st) {
                   OldRule r{st.columnInt64(0), {}};
                   // Columns 1 through 7 are kept as sql::Value so their stored types survive the
                   // round trip.
                   for (int i = 1; i < 8; ++i) r.values.push_back(st.columnValue(i));
                   oldRules.push_back(std::move(r));
                 });
  }
  // An empty profile means a global rule. The link's order value is carried over unchanged.
  struct Owner {
    std::optional<std::int64_t> profile;
    sql::Value order;
  };
  std::map<std::int64_t, Owner> owners;
  std::vector<std::pair<std::int64_t, std::int64_t>> disabled;
  // Sorting on profile_id IS NOT NULL puts global links first, then by order. try_emplace keeps
  // the first owner, so a rule linked globally without a scene stays global even if a profile also
  // added it. Among profile links, the lowest order wins.
  sql::forEach(
      c, {"SELECT profile_id, rule_id, scene, \"order\" FROM profile_rule_mapping ORDER BY profile_id IS NOT NULL, \"order\"", {}, {}},
      [&](const sql::Statement& st) {
        const bool global = st.isNull(0);
        const std::int64_t profile = st.columnInt64(0);
        const std::int64_t rule = st.columnInt64(1);
        const bool hasScene = !st.isNull(2);
        const std::string scene = st.columnText(2);
        if (!global && profileIds.count(profile) == 0) return;
        if (global) {
          // A global link that has a scene gives no ownership.
          if (!hasScene) owners.try_emplace(rule, Owner{std::nullopt, st.columnValue(3)});
          return;
        }
        if (scene == "added") {
          // An added link from a retired profile gives no ownership, so that rule survives only if
          // something else owns it.
          if (retiredSet.count(profile) == 0) owners.try_emplace(rule, Owner{profile, st.columnValue(3)});
        } else if (scene == "disabled") {
          disabled.emplace_back(profile, rule);
        }
      });
  // Each retired profile gets a disabled pair for every rule that ends up global.
  for (const auto& r : oldRules) {
    auto it = owners.find(r.id);
    if (it == owners.end() || it->second.profile) continue;
    for (std::int64_t p : retired) disabled.emplace_back(p, r.id);
  }
  // These tables are dropped without their rows being read, so proxy groups and dialers start
  // empty in the new shape.
  for (const char* t : {"profile_rule_mapping", "rules", "proxy_dialers", "proxy_groups"}) {
    c.execute(std::string("DROP TABLE IF EXISTS ") + t);
  }
  for (const auto* t : {&schema::rules(), &schema::disabledRules(), &schema::proxyGroups(), &schema::proxyDialers()}) {
    c.execute(t->createSql());
  }
  for (const auto* i : {&schema::idxRuleTarget(), &schema::idxRulesProfileOrder(), &schema::idxProxyGroupsProfileOrder()}) {
    c.execute(i->createSql());
  }
  // Records the rule ids that were reinserted, so disabled pairs are written only for rules that
  // still exist.
  std::set<std::int64_t> inserted;
  auto insert = c.prepare(
      "INSERT INTO rules (id, profile_id, rule_action, content, rule_target, rule_provider, sub_rule, no_resolve, src, "
      "\"order\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  // Rules with no owner are not reinserted. Surviving rules keep their original id.
  for (const auto& r : oldRules) {
    auto it = owners.find(r.id);
    if (it == owners.end()) continue;
    insert.reset();
    insert.bind(1, r.id);
    insert.bind(2, it->second.profile);
    // values[0..6] fill parameters 3 through 9.
    for (int i = 0; i < 7; ++i) insert.bind(3 + i, r.values[static_cast<size_t>(i)]);
    insert.bind(10, it->second.order);
    insert.run();
    inserted.insert(r.id);
  }
  // A pair can be remembered twice (a "disabled" link of a retired profile);
  // one row is what it means.
  std::set<std::pair<std::int64_t, std::int64_t>> written;
  auto pair = c.prepare("INSERT INTO disabled_rules (profile_id, rule_id) VALUES (?, ?)");
  for (const auto& d : disabled) {
    // written.insert reports false for a pair seen before, which skips the duplicate row.
    if (inserted.count(d.second) == 0 || !written.insert(d).second) continue;
    pair.reset();
    pair.bindAll(d.first, d.second);
    pair.run();
  }
}

// Step 18: group option columns into one JSON definition.
void moveGroupOptionsToDefinition(Connection& c) {
  auto columns = columnsOf(c, "proxy_groups");
  // Returns when the table does not exist or the definition column already exists.
  if (columns.empty() || columns.count("definition") != 0) return;
  // Rows are read before the rebuild reshapes the table.
  auto rows = sql::readAll(c, {"SELECT * FROM proxy_groups", {}, {}});
  sql::rebuildTable(c, schema::proxyGroups(), {"definition"});
  struct Option {
    const char* column;
    const char* member;
    bool flag;
  };
  // Maps each old column to its JSON member. flag marks integer columns that become JSON booleans.
  static const Option kOptions[] = {
      {"url", "url", false},
      {"interval", "interval", false},
      {"timeout", "timeout", false},
      {"max_failed_times", "max-failed-times", false},
      {"filter", "filter", false},
      {"exclude_filter", "exclude-filter", false},
      {"exclude_type", "exclude-type", false},
      {"expected_status", "expected-status", false},
      {"tolerance", "tolerance", false},
      {"strategy", "strategy", false},
      {"hash_key", "hash-key", false},
      {"default_selected", "default-selected", false},
      {"empty_fallback", "empty-fallback", false},
      {"icon", "icon", false},
      {"lazy", "lazy", true},
      {"disable_u_d_p", "disable-udp", true},
      {"include_all", "include-all", true},
      {"include_all_proxies", "include-all-proxies", true},
      {"include_all_providers", "include-all-providers", true},
      {"hidden", "hidden", true},
  };
  auto update = c.prepare("UPDATE proxy_groups SET definition = ? WHERE id = ?");
  for (const auto& row : rows) {
    Json def = Json::object();
    for (const auto& o : kOptions) {
      // Columns the old table lacks, and NULL values, are left out of the definition.
      if (columns.count(o.column) == 0 || row.isNull(o.column)) continue;
      const sql::Value& v = row.at(o.column);
      if (o.flag) {
        // Any nonzero value counts as true: disable_u_d_p = 1 gives "disable-udp": true.
        def[o.member] = row.int64(o.column) != 0;
      } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
        def[o.member] = *i;
      } else if (const auto* d = std::get_if<double>(&v)) {
        def[o.member] = *d;
      } else {
        def[o.member] = row.text(o.column);
      }
    }
    // A group with no options gets no update.
    if (def.empty()) continue;
    update.reset();
    // ordered_json keeps the members in kOptions order in the dumped text.
    update.bindAll(def.dump(), row.int64("id"));
    update.run();
  }
}

void mergeExtendModes(Connection& c) {
  // Script profiles get a disabled pair for each global rule. OR IGNORE skips rows that would
  // violate a constraint.
  c.execute(
      "INSERT OR IGNORE INTO disabled_rules (profile_id, rule_id) SELECT profiles.id, rules.id FROM profiles, rules "
      "WHERE rules.profile_id IS NULL AND profiles.extend_type = 'script'");
  // Must run before the next statement, which derives extend_type from script_id alone. A 'script'
  // profile whose script no longer exists therefore ends up 'standard'.
  c.execute("UPDATE profiles SET script_id = NULL WHERE extend_type != 'script' OR script_id NOT IN (SELECT id FROM scripts)");
  c.execute("UPDATE profiles SET extend_type = CASE WHEN script_id IS NULL THEN 'standard' ELSE 'script' END");
}

void matchTargetToExit(Connection& c) {
  // The target comparison ignores case and surrounding spaces. SUB_RULE rules and rules owned by
  // custom profiles are excluded.
  c.execute(
      "UPDATE rules SET custom_exit = 1 WHERE upper(trim(rule_target)) = 'MATCH' AND rule_action != 'SUB_RULE' AND "
      "(profile_id IS NULL OR profile_id IN (SELECT id FROM profiles WHERE type != 'custom'))");
  // Only non-custom profiles with a non-blank target are converted: ' Proxy ' becomes {"MATCH":
  // "Proxy"}.
  c.execute(
      "UPDATE profiles SET exit_targets = json_object('MATCH', trim(match_target)) WHERE trim(coalesce(match_target, "
      "'')) != '' AND type != 'custom'");
  // Clears every profile, including custom ones whose match_target was not converted.
  c.execute("UPDATE profiles SET match_target = NULL");
}

// Reads modulesDir/<id>.txt. Returns nothing when the file cannot be opened, on any exception, or
// when the hook itself returns nothing.
std::optional<bool> fileAsksConsent(const LadderHooks& hooks, std::int64_t id,
                                    const std::map<std::string, std::string>& arguments) {
  try {
    std::ifstream in(std::filesystem::path(hooks.modulesDir) / (std::to_string(id) + ".txt"), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return hooks.moduleAsksConsent(text.str(), arguments);
  } catch (...) {
    // An unreadable or unparsable module counts as asking.
    return std::nullopt;
  }
}

void recordMitmConsent(Connection& c, const LadderHooks& hooks) {
  auto rows = sql::readAll(c, {"SELECT id, enabled, arguments, scripts FROM mitm_modules", {}, {}});
  // No modules means nothing to record.
  if (rows.empty()) return;
  auto update = c.prepare("UPDATE mitm_modules SET asks_consent = ?, accepted = ? WHERE id = ?");
  for (const auto& row : rows) {
    std::map<std::string, std::string> arguments;
    try {
      // Only string-valued members are kept as arguments.
      Json parsed = Json::parse(row.text("arguments"));
      for (auto it = parsed.begin(); it != parsed.end(); ++it) {
        if (it.value().is_string()) arguments.emplace(it.key(), it.value().get<std::string>());
      }
    } catch (...) {
      // Damaged arguments read as none here as they do everywhere else.
    }
    const std::int64_t id = row.int64("id");
    std::optional<bool> asks = fileAsksConsent(hooks, id, arguments);
    std::optional<bool> accepted;
    // A disabled module is marked not accepted. An enabled one is marked accepted if it has
    // scripts or is known to ask. Otherwise accepted stays NULL: an enabled module with no scripts
    // and no module file stores asks_consent 1 and accepted NULL.
    if (!row.boolean("enabled")) {
      accepted = false;
    } else if (row.int64("scripts") > 0 || asks.value_or(false)) {
      accepted = true;
    }
    update.reset();
    // An unknown answer from the module file is stored as asking (1).
    update.bindAll(asks.value_or(true) ? 1 : 0, accepted ? std::optional<int>(*accepted ? 1 : 0) : std::nullopt, id);
    update.run();
  }
}

}  // namespace

sql::Schema databaseSchema(LadderHooks hooks) {
  using schema::clashProviders;
  using schema::customProxies;
  using schema::iconSets;
  using schema::mitmModules;
  using schema::profiles;
  using schema::rules;
  using schema::scripts;
  // The steps are copied into the schema, so they share this one instance of the hooks through the
  // pointer.
  auto h = std::make_shared<LadderHooks>(std::move(hooks));
  sql::Schema s;
  s.version = schema::kVersion;
  // Used for a new database instead of the ladder.
  s.create = [](Connection& c) { schema::createAll(c); };
  s.steps = {
      {2, [h](Connection& c) {
         // Created before the rule migration in the same step.
         createTableIfMissing(c, schema::iconRecords());
         migrateV1Rules(c, *h);
       }},
      {3, [](Connection& c) { addColumnIfMissing(c, profiles(), "match_target"); }},
      {4, [](Connection& c) { addColumnIfMissing(c, scripts(), "url"); }},
      {5, [](Connection& c) { addColumnIfMissing(c, scripts(), "order"); }},
      {6, [](Connection& c) { createTableIfMissing(c, clashProviders()); }},
      {8, [](Connection& c) { sql::rebuildTable(c, clashProviders()); }},
      {10, [](Connection& c) { createTableIfMissing(c, customProxies()); }},
      {17, [](Connection& c) {
         renameColumnIfPresent(c);
         dropProfileCustomProxies(c);
         migrateToCustomProfiles(c);
         createTableIfMissing(c, iconSets());
         // Added separately, since an icon_sets table from an earlier step may lack this column.
         addColumnIfMissing(c, iconSets(), "last_update_time");
         addColumnIfMissing(c, profiles(), "overrides");
       }},
      {18, [](Connection& c) { moveGroupOptionsToDefinition(c); }},
      {19, [](Connection& c) { addColumnIfMissing(c, profiles(), "age_secret_key"); }},
      {20, [](Connection& c) { addColumnIfMissing(c, customProxies(), "empty_options"); }},
      {21, [](Connection& c) { createTableIfMissing(c, schema::ipQualities()); }},
      {22, [](Connection& c) { createTableIfMissing(c, mitmModules()); }},
      {23, [](Connection& c) { sql::rebuildTable(c, mitmModules(), {"asks_consent", "accepted"}); }},
      {24, [](Connection& c) { mergeExtendModes(c); }},
      {25, [](Connection& c) {
         // The columns are added before matchTargetToExit writes to them.
         addColumnIfMissing(c, rules(), "custom_exit");
         addColumnIfMissing(c, profiles(), "exit_targets");
         matchTargetToExit(c);
       }},
      {26, [h](Connection& c) {
         // The columns must exist before recordMitmConsent writes them.
         addColumnIfMissing(c, mitmModules(), "asks_consent");
         addColumnIfMissing(c, mitmModules(), "accepted");
         recordMitmConsent(c, *h);
       }},
  };
  return s;
}

}  // namespace zorvik

/*
 * Declares every table and index of the store as function-local statics, each built on its first
 * call and returned by reference so all callers share one definition. The helpers at the top build
 * a sql::Column from a name, a type, nullability, default SQL and an optional foreign key.
 * tables() and indexes() list the definitions in creation order. createAll executes the create
 * statement of each table and then each index on the given connection.
 */
#include "app/database/schema.h"

#include "platform/sql/connection.h"

namespace zorvik::schema {
namespace {

using sql::Column;
using sql::ForeignKey;
using sql::SqlType;

// The opt variants set Column's third field to true. The row readers read these columns with
// optInt64 and optText.
Column integer(const char* name) { return Column{name, SqlType::Integer}; }
Column optInteger(const char* name) { return Column{name, SqlType::Integer, true}; }
Column text(const char* name) { return Column{name, SqlType::Text}; }
Column optText(const char* name) { return Column{name, SqlType::Text, true}; }
// Stored as Integer with the fifth Column field set. def is SQL text, so "0" and "1" become
// numeric defaults.
Column boolean(const char* name, std::optional<std::string> def = std::nullopt) {
  return Column{name, SqlType::Integer, false, std::move(def), true};
}
Column references(Column c, const char* table, const char* column) {
  c.references = ForeignKey{table, column, true};
  return c;
}
// def is pasted into the SQL as written, which is why text defaults carry their own quotes, as in
// "'{}'" and "''".
Column withDefault(Column c, const char* def) {
  c.defaultSql = def;
  return c;
}

}  // namespace

const sql::TableDef& profiles() {
  // The primary key is id alone, and the other tables refer to profiles by this id.
  static const sql::TableDef t{"profiles",
                               {integer("id"), text("type"), text("label"), optText("current_group_name"), text("url"),
                                optText("age_secret_key"), optInteger("last_update_date"), text("extend_type"),
                                optInteger("script_id"), optText("match_target"), optText("exit_targets"),
                                integer("auto_update_duration_millis"), optText("subscription_info"),
                                boolean("auto_update"), text("selected_map"), text("unfold_set"), optInteger("order"),
                                optText("overrides")},
                               {"id"}};
  return t;
}

const sql::TableDef& scripts() {
  static const sql::TableDef t{
      "scripts", {integer("id"), text("label"), integer("last_update_time"), optText("url"), optInteger("order")}, {"id"}};
  return t;
}

const sql::TableDef& rules() {
  // profile_id is nullable, so a rule may belong to no profile. The three flags default to 0 when
  // an insert leaves them out.
  static const sql::TableDef t{"rules",
                               {integer("id"), references(optInteger("profile_id"), "profiles", "id"),
                                text("rule_action"), optText("content"), optText("rule_target"),
                                optText("rule_provider"), optText("sub_rule"), boolean("no_resolve", "0"),
                                boolean("src", "0"), optText("order"), boolean("custom_exit", "0")},
                               {"id"}};
  return t;
}

const sql::TableDef& disabledRules() {
  // The key is the pair itself, so a profile can disable a given rule only once. Both columns must
  // name existing rows.
  static const sql::TableDef t{"disabled_rules",
                               {references(integer("profile_id"), "profiles", "id"),
                                references(integer("rule_id"), "rules", "id")},
                               {"profile_id", "rule_id"}};
  return t;
}

const sql::TableDef& proxyGroups() {
  // Unlike in rules, profile_id is required here, so every group belongs to a profile. definition
  // defaults to an empty JSON object.
  static const sql::TableDef t{"proxy_groups",
                               {integer("id"), references(integer("profile_id"), "profiles", "id"), text("name"),
                                text("type"), optText("proxies"), optText("use"),
                                withDefault(text("definition"), "'{}'"), optText("order")},
                               {"id"}};
  return t;
}

const sql::TableDef& iconRecords() {
  static const sql::TableDef t{"icon_records", {text("url"), integer("last_accessed")}, {"url"}};
  return t;
}

const sql::TableDef& iconSets() {
  static const sql::TableDef t{"icon_sets",
                               {integer("id"), text("name"), text("url"), text("icons"),
                                optInteger("last_update_time"), optInteger("order")},
                               {"id"}};
  return t;
}

const sql::TableDef& clashProviders() {
  static const sql::TableDef t{"clash_providers",
                               {integer("id"), text("kind"), text("label"), text("url"), optText("behavior"),
                                optText("format"), optInteger("order")},
                               {"id"}};
  return t;
}

const sql::TableDef& customProxies() {
  static const sql::TableDef t{
      "custom_proxies", {integer("id"), text("definition"), optText("order"), optText("empty_options")}, {"id"}};
  return t;
}

const sql::TableDef& proxyDialers() {
  // Keyed by the profile and proxy pair, so each profile holds at most one target per custom
  // proxy.
  static const sql::TableDef t{"proxy_dialers",
                               {references(integer("profile_id"), "profiles", "id"),
                                references(integer("proxy_id"), "custom_proxies", "id"), text("target")},
                               {"profile_id", "proxy_id"}};
  return t;
}

const sql::TableDef& ipQualities() {
  static const sql::TableDef t{"ip_qualities", {text("ip"), text("quality"), integer("checked_at")}, {"ip"}};
  return t;
}

const sql::TableDef& mitmModules() {
  // accepted is built by hand as a nullable boolean with no default, the only such column here.
  static const sql::TableDef t{
      "mitm_modules",
      {integer("id"), text("name"), withDefault(text("description"), "''"), optText("url"), boolean("enabled", "1"),
       optInteger("order"), withDefault(text("arguments"), "'{}'"), withDefault(text("resources"), "'{}'"),
       optText("system"), withDefault(integer("scripts"), "0"), boolean("asks_consent", "0"),
       Column{"accepted", SqlType::Integer, true, std::nullopt, true}, integer("last_update_time")},
      {"id"}};
  return t;
}

const sql::IndexDef& idxRuleTarget() {
  // Indexes the column that targetsNaming and renameRuleTarget filter on.
  static const sql::IndexDef i{"idx_rule_target", "rules", {"rule_target"}};
  return i;
}
const sql::IndexDef& idxRulesProfileOrder() {
  // Matches the profile filter and order-key sort of the rule listings.
  static const sql::IndexDef i{"idx_rules_profile_order", "rules", {"profile_id", "order"}};
  return i;
}
const sql::IndexDef& idxProxyGroupsProfileOrder() {
  static const sql::IndexDef i{"idx_proxy_groups_profile_order", "proxy_groups", {"profile_id", "order"}};
  return i;
}
const sql::IndexDef& lastAccessedUrl() {
  static const sql::IndexDef i{"last_accessed_url", "icon_records", {"last_accessed", "url"}};
  return i;
}

const std::vector<const sql::TableDef*>& tables() {
  // Each referenced table comes before the tables that refer to it: profiles before rules, rules
  // before disabled_rules and custom_proxies before proxy_dialers. So createAll builds them in a
  // workable order.
  static const std::vector<const sql::TableDef*> all{&profiles(),      &scripts(),        &rules(),
                                                     &disabledRules(), &proxyGroups(),    &iconRecords(),
                                                     &iconSets(),      &clashProviders(), &customProxies(),
                                                     &proxyDialers(),  &ipQualities(),    &mitmModules()};
  return all;
}

const std::vector<const sql::IndexDef*>& indexes() {
  static const std::vector<const sql::IndexDef*> all{&idxRuleTarget(), &idxRulesProfileOrder(),
                                                     &idxProxyGroupsProfileOrder(), &lastAccessedUrl()};
  return all;
}

void createAll(sql::Connection& connection) {
  // Tables come first because each index names a table that must already exist.
  for (const auto* t : tables()) connection.execute(t->createSql());
  for (const auto* i : indexes()) connection.execute(i->createSql());
}

}  // namespace zorvik::schema

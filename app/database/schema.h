// The application database's declarations: twelve tables and four indexes,
// in the order a new file creates them, and the schema version 26.
//
//   for (const sql::TableDef* t : schema::tables()) conn.execute(t->createSql());
#pragma once

#include <vector>

#include "platform/sql/table.h"

namespace zorvik::schema {

inline constexpr int kVersion = 26;

const sql::TableDef& profiles();
const sql::TableDef& scripts();
const sql::TableDef& rules();
const sql::TableDef& disabledRules();
const sql::TableDef& proxyGroups();
const sql::TableDef& iconRecords();
const sql::TableDef& iconSets();
const sql::TableDef& clashProviders();
const sql::TableDef& customProxies();
const sql::TableDef& proxyDialers();
const sql::TableDef& ipQualities();
const sql::TableDef& mitmModules();

const sql::IndexDef& idxRuleTarget();
const sql::IndexDef& idxRulesProfileOrder();
const sql::IndexDef& idxProxyGroupsProfileOrder();
const sql::IndexDef& lastAccessedUrl();

// The twelve tables in schema order.
const std::vector<const sql::TableDef*>& tables();
const std::vector<const sql::IndexDef*>& indexes();

// Creates every table, then every index (a new file).
void createAll(sql::Connection& connection);

}  // namespace zorvik::schema

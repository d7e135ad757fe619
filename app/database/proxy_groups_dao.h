// The proxy groups of custom profiles. The store's own fields (owner, name,
// type, members, providers, order key) are columns; every other group
// option lives in the JSON column definition, so new options need no
// schema change. Loop thread; statements on the database worker, and the
// *Sync operations on the worker inside the caller's transaction.
//
//   auto groups = co_await ProxyGroupsDao::query(profileId).get(db);
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/database/converters.h"
#include "app/database/table_access.h"

namespace zorvik {

// One group as stored. Stands in for the configuration model's ProxyGroup
// until it lands: options hold the group's other JSON keys in their order
// ("use-position", "interval", "lazy", ...).
struct ProxyGroupRow {
  std::int64_t id = 0;
  std::optional<std::int64_t> profileId;
  std::string name;
  std::string type = "select";  // select, url-test, fallback, load-balance, relay
  std::optional<StringList> proxies;
  std::optional<StringList> use;
  JsonMap options = JsonMap::object();
  std::optional<std::string> order;
  bool operator==(const ProxyGroupRow&) const = default;
};

// Every column; fails when neither the group nor the argument gives a profile.
sql::ColumnValues proxyGroupColumns(const ProxyGroupRow& group, std::optional<std::int64_t> profileId = std::nullopt,
                                    std::optional<std::string> order = std::nullopt);
ProxyGroupRow toProxyGroupRow(const sql::Row& row);

class ProxyGroupsDao {
 public:
  using KeyGenerator = std::function<std::vector<std::string>(std::size_t n)>;

  static Selectable<ProxyGroupRow> query(std::int64_t profileId);
  static sql::Query profileGroupsCount(std::int64_t profileId);
  static rt::Future<std::vector<std::string>> names(Database& db, std::optional<std::int64_t> except = std::nullopt);
  static rt::Future<std::set<std::int64_t>> profileIdsUsing(Database& db, std::string provider);
  static void renameUseSync(sql::Connection& c, const std::vector<std::int64_t>& profileIds, const std::string& newName,
                            const std::string& oldName);
  static void rewriteSync(sql::Connection& c, const std::vector<ProxyGroupRow>& groups,
                          const std::function<ProxyGroupRow(const ProxyGroupRow&)>& transform);
  static rt::Future<std::int64_t> order(Database& db, std::int64_t profileId, std::string key, ProxyGroupRow group);
  static rt::Future<void> delAll(Database& db, std::set<std::int64_t> ids);
  static void setProfileGroupsWithBatch(std::int64_t profileId, sql::Batch& batch, const std::vector<ProxyGroupRow>& groups);
  static void putAllWithBatch(sql::Batch& batch, const std::vector<ProxyGroupRow>& groups, const KeyGenerator& keys);
};

}  // namespace zorvik

// The client's own (local) proxies, shared by every custom profile, and the
// per-profile dialer targets through which a local proxy connects. Data
// access objects plus the two list holders under the optimistic write
// discipline. Loop thread; statements on the database worker.
//
//   CustomProxies proxies(db, keysAfter);
//   proxies.putAll({proxy});            // shows at once, writes in the background
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/database/converters.h"
#include "app/database/optimistic.h"
#include "app/database/table_access.h"

namespace zorvik {

// One local proxy. Stands in for the configuration model's CustomProxy
// until it lands: emptyOptions holds the option field names as stored.
struct CustomProxyRow {
  std::int64_t id = 0;
  JsonMap definition = JsonMap::object();
  std::optional<std::string> order;
  StringSet emptyOptions;
  bool operator==(const CustomProxyRow&) const = default;
};

struct ProxyDialerRow {
  std::int64_t profileId = 0;
  std::int64_t proxyId = 0;
  std::string target;
  bool operator==(const ProxyDialerRow&) const = default;
};

sql::ColumnValues customProxyColumns(const CustomProxyRow& proxy);
// Throws when the definition is not a JSON object (the row is then skipped).
CustomProxyRow toCustomProxyRow(const sql::Row& row);

class CustomProxiesDao {
 public:
  static Selectable<CustomProxyRow> query();
  static void putAllWithBatch(sql::Batch& batch, const std::vector<CustomProxyRow>& proxies);
};

class ProxyDialersDao {
 public:
  explicit ProxyDialersDao(Database& db) : db_(db) {}
  static Selectable<ProxyDialerRow> query(std::int64_t profileId);
  rt::Future<void> set(std::int64_t profileId, std::int64_t proxyId, std::optional<std::string> target);
  rt::Future<std::map<std::int64_t, std::set<std::string>>> targetsNaming(std::set<std::string> names);
  // On the connection's thread, inside the caller's transaction.
  static std::int64_t renameTarget(sql::Connection& c, std::int64_t profileId, const std::string& newName,
                                   const std::string& oldName);
  static void setProfileDialersWithBatch(std::int64_t profileId, sql::Batch& batch,
                                         const std::map<std::int64_t, std::string>& targets);
  static void putAllWithBatch(sql::Batch& batch, const std::vector<ProxyDialerRow>& dialers);

 private:
  Database& db_;
};

// n ascending order keys after the given key (from the first key when none).
using KeysAfter = std::function<std::vector<std::string>(std::optional<std::string> after, std::size_t n)>;

class CustomProxies {
 public:
  CustomProxies(Database& db, KeysAfter keysAfter);
  const std::vector<CustomProxyRow>& value() const { return holder_.value(); }
  OptimisticHolder<std::vector<CustomProxyRow>>& holder() { return holder_; }
  // Appends after the existing proxies with fresh keys after the last key.
  void putAll(std::vector<CustomProxyRow> proxies);

 private:
  Database& db_;
  KeysAfter keysAfter_;
  OptimisticHolder<std::vector<CustomProxyRow>> holder_;
};

class ProxyDialers {
 public:
  using Targets = std::map<std::int64_t, std::string>;
  ProxyDialers(Database& db, std::int64_t profileId);
  const Targets& value() const { return holder_.value(); }
  OptimisticHolder<Targets>& holder() { return holder_; }
  void set(std::int64_t proxyId, std::optional<std::string> target);
  void setAll(Targets targets);

 private:
  Database& db_;
  ProxyDialersDao dao_;
  std::int64_t profileId_;
  OptimisticHolder<Targets> holder_;
};

}  // namespace zorvik

/*
 * Reads and writes the custom proxies table and the per-profile dialer table, and keeps both in
 * memory through OptimisticHolder. The DAOs build queries and batch writes. CustomProxies and
 * ProxyDialers settle their holder on a watched query, apply each change to a copy of the held
 * value, and pass the holder the matching background write. ProxyDialers flattens one profile's
 * dialer rows into a map from proxy id to target.
 */
#include "app/database/proxies_store.h"

#include "app/database/schema.h"

namespace zorvik {
namespace {

const sql::TableDef& P() { return schema::customProxies(); }
const sql::TableDef& D() { return schema::proxyDialers(); }

// A later row for the same proxy id replaces an earlier one in the map.
ProxyDialers::Targets toTargets(const std::vector<ProxyDialerRow>& rows) {
  ProxyDialers::Targets out;
  for (const auto& r : rows) out[r.proxyId] = r.target;
  return out;
}

ProxyDialerRow toDialer(const sql::Row& row) {
  return {row.int64("profile_id"), row.int64("proxy_id"), row.text("target")};
}

}  // namespace

sql::ColumnValues customProxyColumns(const CustomProxyRow& p) {
  return {{"id", p.id},
          {"definition", writeJsonMap(p.definition)},
          {"order", p.order ? sql::Value(*p.order) : sql::Value(sql::Null{})},
          {"empty_options", writeStringSet(p.emptyOptions)}};
}

// order and empty_options may be NULL, while the definition column is read as required text.
CustomProxyRow toCustomProxyRow(const sql::Row& row) {
  CustomProxyRow p;
  p.id = row.int64("id");
  p.definition = readJsonMap(row.text("definition"));
  p.order = row.optText("order");
  if (auto options = row.optText("empty_options")) p.emptyOptions = readStringSet(*options);
  return p;
}

Selectable<CustomProxyRow> CustomProxiesDao::query() {
  return readable<CustomProxyRow>(P(), toCustomProxyRow, std::nullopt, {sql::asc(P(), "order")});
}

void CustomProxiesDao::putAllWithBatch(sql::Batch& batch, const std::vector<CustomProxyRow>& proxies) {
  for (const auto& p : proxies) batch.upsert(P(), customProxyColumns(p));
}

Selectable<ProxyDialerRow> ProxyDialersDao::query(std::int64_t profileId) {
  return readable<ProxyDialerRow>(D(), toDialer, sql::col(D(), "profile_id").eq(profileId));
}

// A target upserts the row for that profile and proxy; no target deletes it.
rt::Future<void> ProxyDialersDao::set(std::int64_t profileId, std::int64_t proxyId, std::optional<std::string> target) {
  return db_.run([=](sql::Connection& c) {
    if (target) {
      put(c, D(), {{"profile_id", profileId}, {"proxy_id", proxyId}, {"target", *target}});
    } else {
      sql::remove(c, D(), sql::col(D(), "profile_id").eq(profileId) && sql::col(D(), "proxy_id").eq(proxyId));
    }
  });
}

rt::Future<std::map<std::int64_t, std::set<std::string>>> ProxyDialersDao::targetsNaming(std::set<std::string> names) {
  return db_.run([names](sql::Connection& c) {
    std::map<std::int64_t, std::set<std::string>> out;
    // An empty name set answers an empty map without running a query.
    if (names.empty()) return out;
    std::vector<sql::Value> values(names.begin(), names.end());
    auto q = sql::Select(D()).columns({"profile_id", "target"}).distinct().where(sql::col(D(), "target").in(values)).build();
    // The result maps each profile id to the distinct targets it uses that are among the given
    // names.
    sql::forEach(c, q, [&](const sql::Statement& st) { out[st.columnInt64(0)].insert(st.columnText(1)); });
    return out;
  });
}

std::int64_t ProxyDialersDao::renameTarget(sql::Connection& c, std::int64_t profileId, const std::string& newName,
                                           const std::string& oldName) {
  // Only rows of that profile whose target is exactly the old name are changed.
  return sql::update(c, D(), {{"target", newName}},
                     sql::col(D(), "profile_id").eq(profileId) && sql::col(D(), "target").eq(oldName));
}

void ProxyDialersDao::setProfileDialersWithBatch(std::int64_t profileId, sql::Batch& batch,
                                                 const std::map<std::int64_t, std::string>& targets) {
  std::vector<sql::ColumnValues> rows;
  for (const auto& [proxy, target] : targets) {
    rows.push_back({{"profile_id", profileId}, {"proxy_id", proxy}, {"target", target}});
  }
  // Hands setAll every row for the profile, together with a filter that selects that profile's
  // existing rows.
  setAll(batch, D(), rows, sql::col(D(), "profile_id").eq(profileId));
}

void ProxyDialersDao::putAllWithBatch(sql::Batch& batch, const std::vector<ProxyDialerRow>& dialers) {
  for (const auto& d : dialers) {
    batch.upsert(D(), {{"profile_id", d.profileId}, {"proxy_id", d.proxyId}, {"target", d.target}});
  }
}

CustomProxies::CustomProxies(Database& db, KeysAfter keysAfter) : db_(db), keysAfter_(std::move(keysAfter)) {
  Database* database = &db_;
  holder_.settle(CustomProxiesDao::query().watch(db_), [database] { return CustomProxiesDao::query().get(*database); });
}

// An empty list changes nothing and writes nothing.
void CustomProxies::putAll(std::vector<CustomProxyRow> proxies) {
  if (proxies.empty()) return;
  std::optional<std::string> last;
  // Scans from the end for the last proxy that has a key, skipping keyless ones. If none has a
  // key, keysAfter receives nullopt and starts from its first key.
  for (auto it = value().rbegin(); it != value().rend(); ++it) {
    if (it->order) {
      last = it->order;
      break;
    }
  }
  auto keys = keysAfter_(last, proxies.size());
  // keys.at throws if keysAfter returns fewer keys than there are proxies.
  for (std::size_t i = 0; i < proxies.size(); ++i) proxies[i].order = keys.at(i);
  std::vector<CustomProxyRow> next = value();
  next.insert(next.end(), proxies.begin(), proxies.end());
  Database* database = &db_;
  // Only the new proxies are written; the existing rows are not touched.
  holder_.optimistic(std::move(next), [database, proxies] {
    return database->run([proxies](sql::Connection& c) {
      sql::Batch batch;
      CustomProxiesDao::putAllWithBatch(batch, proxies);
      batch.run(c);
    });
  });
}

ProxyDialers::ProxyDialers(Database& db, std::int64_t profileId) : db_(db), dao_(db), profileId_(profileId) {
  Database* database = &db_;
  holder_.settle(ProxyDialersDao::query(profileId).watch(db_).map(toTargets), [database, profileId]() -> rt::Future<Targets> {
    rt::Future<std::vector<ProxyDialerRow>> rows = ProxyDialersDao::query(profileId).get(*database);
    std::vector<ProxyDialerRow> got = co_await rows;
    co_return toTargets(got);
  });
}

// next is a copy, so the held map changes only through the holder.
void ProxyDialers::set(std::int64_t proxyId, std::optional<std::string> target) {
  Targets next = value();
  if (target) {
    next[proxyId] = *target;
  } else {
    next.erase(proxyId);
  }
  ProxyDialersDao* dao = &dao_;
  const std::int64_t profile = profileId_;
  // The write carries the same target, so the stored row follows the map that is shown.
  holder_.optimistic(std::move(next), [dao, profile, proxyId, target] { return dao->set(profile, proxyId, target); });
}

void ProxyDialers::setAll(Targets targets) {
  Database* database = &db_;
  const std::int64_t profile = profileId_;
  // The whole map replaces the profile's dialers, both in memory and in the batch.
  holder_.optimistic(targets, [database, profile, targets] {
    return database->run([profile, targets](sql::Connection& c) {
      sql::Batch batch;
      ProxyDialersDao::setProfileDialersWithBatch(profile, batch, targets);
      batch.run(c);
    });
  });
}

}  // namespace zorvik

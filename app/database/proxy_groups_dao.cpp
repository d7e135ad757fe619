/*
 * Converts proxy groups to and from their table rows and runs the group queries and bulk rewrites.
 * Fields that have their own column are stored in those columns, and every other option goes into
 * a JSON definition. On reading, the keys in kColumnKeys are removed from the decoded definition,
 * so the columns decide those fields. The Sync methods run on a connection the caller supplies,
 * the Future-returning ones go through Database::run, and the WithBatch ones only add statements
 * to a batch the caller runs.
 */
#include "app/database/proxy_groups_dao.h"

#include <algorithm>

#include "app/database/schema.h"

namespace zorvik {
namespace {

using Json = nlohmann::ordered_json;
const sql::TableDef& G() { return schema::proxyGroups(); }
// These option names map to columns; they are never written into the definition and are stripped
// from it on reading.
const char* const kColumnKeys[] = {"profileId", "id", "name", "type", "proxies", "use", "order"};

bool isColumnKey(const std::string& key) {
  return std::any_of(std::begin(kColumnKeys), std::end(kColumnKeys), [&](const char* k) { return key == k; });
}

sql::Value listValue(const std::optional<StringList>& list) {
  return list ? sql::Value(writeStringList(*list)) : sql::Value(sql::Null{});
}

}  // namespace

sql::ColumnValues proxyGroupColumns(const ProxyGroupRow& g, std::optional<std::int64_t> profileId,
                                    std::optional<std::string> order) {
  // The group's own profileId wins over the argument. With neither, the group cannot be stored and
  // an exception is thrown.
  std::optional<std::int64_t> owner = g.profileId ? g.profileId : profileId;
  if (!owner) throw std::invalid_argument("proxy group " + g.name + " has no profile");
  Json definition = Json::object();
  for (auto it = g.options.begin(); it != g.options.end(); ++it) {
    // Null option values are dropped, so an option set to null is stored as absent.
    if (!isColumnKey(it.key()) && !it.value().is_null()) definition[it.key()] = it.value();
  }
  // An explicit order key overrides the group's own.
  std::optional<std::string> key = order ? order : g.order;
  return {{"id", g.id},
          {"profile_id", *owner},
          {"name", g.name},
          {"type", g.type},
          {"proxies", listValue(g.proxies)},
          {"use", listValue(g.use)},
          {"definition", definition.dump()},
          {"order", key ? sql::Value(*key) : sql::Value(sql::Null{})}};
}

ProxyGroupRow toProxyGroupRow(const sql::Row& row) {
  ProxyGroupRow g;
  g.id = row.int64("id");
  g.profileId = row.int64("profile_id");
  g.name = row.text("name");
  g.type = row.text("type");
  // A type outside these five throws, which makes the row unreadable.
  static const std::vector<std::string> kTypes{"select", "url-test", "fallback", "load-balance", "relay"};
  if (std::find(kTypes.begin(), kTypes.end(), g.type) == kTypes.end()) {
    throw std::invalid_argument("unknown group type: " + g.type);
  }
  if (auto p = row.optText("proxies")) g.proxies = readStringList(*p);
  if (auto u = row.optText("use")) g.use = readStringList(*u);
  const std::string text = row.text("definition");
  // A definition that does not parse as a JSON object yields an empty object instead of failing
  // the row.
  Json options = decodeOrRestoreDefault<Json>(
      "proxy group options",
      [&] {
        Json j = Json::parse(text);
        if (!j.is_object()) throw std::invalid_argument("expected a JSON object");
        return j;
      },
      [] { return Json::object(); });
  // The columns win over anything the definition holds.
  for (const char* k : kColumnKeys) options.erase(k);
  g.options = std::move(options);
  g.order = row.optText("order");
  return g;
}

Selectable<ProxyGroupRow> ProxyGroupsDao::query(std::int64_t profileId) {
  return readable<ProxyGroupRow>(G(), toProxyGroupRow, sql::col(G(), "profile_id").eq(profileId), {sql::asc(G(), "order")});
}

sql::Query ProxyGroupsDao::profileGroupsCount(std::int64_t profileId) {
  return sql::Select(G()).where(sql::col(G(), "profile_id").eq(profileId)).count();
}

rt::Future<std::vector<std::string>> ProxyGroupsDao::names(Database& db, std::optional<std::int64_t> except) {
  return db.run([except](sql::Connection& c) {
    sql::Select select(G());
    select.columns({"name"}).distinct();
    // With except set, names used only by that profile are left out; names another profile also
    // uses still appear.
    if (except) select.where(sql::col(G(), "profile_id").ne(*except));
    std::vector<std::string> out;
    sql::forEach(c, select.build(), [&](const sql::Statement& st) { out.push_back(st.columnText(0)); });
    return out;
  });
}

rt::Future<std::set<std::int64_t>> ProxyGroupsDao::profileIdsUsing(Database& db, std::string provider) {
  return db.run([provider](sql::Connection& c) {
    std::set<std::int64_t> out;
    // The provider is matched in C++ after each use list is decoded, so only exact entries count.
    auto q = sql::Select(G()).columns({"profile_id", "use"}).where(sql::col(G(), "use").isNotNull()).build();
    sql::forEach(c, q, [&](const sql::Statement& st) {
      auto use = readStringList(st.columnText(1));
      if (std::find(use.begin(), use.end(), provider) != use.end()) out.insert(st.columnInt64(0));
    });
    return out;
  });
}

void ProxyGroupsDao::renameUseSync(sql::Connection& c, const std::vector<std::int64_t>& profileIds,
                                   const std::string& newName, const std::string& oldName) {
  if (profileIds.empty()) return;
  std::vector<sql::Value> ids(profileIds.begin(), profileIds.end());
  auto rows = sql::readAll(c, sql::Select(G()).where(sql::col(G(), "profile_id").in(ids) && sql::col(G(), "use").isNotNull()).build());
  for (const auto& row : rows) {
    StringList use = readStringList(row.text("use"));
    // Groups whose use list lacks the old name are left untouched.
    if (std::find(use.begin(), use.end(), oldName) == use.end()) continue;
    // Every occurrence of the old name is replaced.
    std::replace(use.begin(), use.end(), oldName, newName);
    sql::ColumnValues set{{"use", writeStringList(use)}};
    ProxyGroupRow group = toProxyGroupRow(row);
    auto positions = group.options.find("use-position");
    if (positions != group.options.end() && positions->is_object() && positions->contains(oldName)) {
      // The stored definition is parsed again so it is written back whole with only use-position
      // changed. renamed keeps the key order, so {"a":1,"old":2} becomes {"a":1,"new":2}.
      Json definition = Json::parse(row.text("definition"));
      Json renamed = Json::object();
      for (auto it = positions->begin(); it != positions->end(); ++it) {
        renamed[it.key() == oldName ? newName : it.key()] = it.value();
      }
      definition["use-position"] = renamed;
      set.emplace_back("definition", definition.dump());
    }
    sql::update(c, G(), set, sql::col(G(), "id").eq(group.id));
  }
}

void ProxyGroupsDao::rewriteSync(sql::Connection& c, const std::vector<ProxyGroupRow>& groups,
                                 const std::function<ProxyGroupRow(const ProxyGroupRow&)>& transform) {
  for (const auto& g : groups) {
    // Only groups the transform actually changes are written, each one by its id.
    ProxyGroupRow next = transform(g);
    if (next == g) continue;
    auto values = proxyGroupColumns(next);
    sql::update(c, G(), values, sql::col(G(), "id").eq(g.id));
  }
}

rt::Future<std::int64_t> ProxyGroupsDao::order(Database& db, std::int64_t profileId, std::string key, ProxyGroupRow group) {
  // profileId is used only when the group carries none of its own.
  auto values = proxyGroupColumns(group, profileId, key);
  return db.run([values](sql::Connection& c) { return put(c, G(), values); });
}

rt::Future<void> ProxyGroupsDao::delAll(Database& db, std::set<std::int64_t> ids) {
  return db.run([ids](sql::Connection& c) {
    sql::Batch batch;
    // The ids are removed through deleteInChunks, and each chunk is deleted by an IN filter on id.
    deleteInChunks(batch, G(), {ids.begin(), ids.end()},
                   [](const std::vector<sql::Value>& chunk) { return sql::col(G(), "id").in(chunk); });
    batch.run(c);
  });
}

void ProxyGroupsDao::setProfileGroupsWithBatch(std::int64_t profileId, sql::Batch& batch,
                                               const std::vector<ProxyGroupRow>& groups) {
  std::vector<sql::ColumnValues> rows;
  // Each group falls back to profileId when it has none of its own.
  for (const auto& g : groups) rows.push_back(proxyGroupColumns(g, profileId));
  setAll(batch, G(), rows, sql::col(G(), "profile_id").eq(profileId));
}

void ProxyGroupsDao::putAllWithBatch(sql::Batch& batch, const std::vector<ProxyGroupRow>& groups, const KeyGenerator& keys) {
  // keys yields one fresh order key per group, replacing any order the group already has; at
  // throws if it yields too few.
  auto k = keys(groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) batch.upsert(G(), proxyGroupColumns(groups[i], std::nullopt, k.at(i)));
}

}  // namespace zorvik

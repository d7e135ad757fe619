/*
 * Maps profile records to and from the profiles table and runs its queries on the database worker.
 * columns turns a ProfileRow into the column values used by every write: it seals the age secret
 * key and stores maps, sets, usage and overrides as text. toProfileRow reverses this and throws
 * for an unknown type. Both need the SecretSealer the DAO holds, which query, get and put copy
 * into their row mappers. resealLegacySecrets is a separate step that runs on a connection and
 * converts plain-text keys already stored.
 */
#include "app/database/profiles_dao.h"

#include "app/common/print.h"
#include "app/database/schema.h"

namespace zorvik {
namespace {

using Json = nlohmann::ordered_json;
const sql::TableDef& T() { return schema::profiles(); }

// Absent optionals are stored as SQL NULL, not as an empty string or zero.
sql::Value opt(const std::optional<std::string>& v) { return v ? sql::Value(*v) : sql::Value(sql::Null{}); }
sql::Value opt(const std::optional<std::int64_t>& v) { return v ? sql::Value(*v) : sql::Value(sql::Null{}); }

std::string writeUsage(const SubscriptionUsage& u) {
  Json j;
  j["upload"] = u.upload;
  j["download"] = u.download;
  j["total"] = u.total;
  j["expire"] = u.expire;
  return j.dump();
}

// Decoding runs inside decodeOrRestoreDefault with an absent usage as the default. The inner
// lambda throws for text that is not a JSON object or that holds a non-numeric member.
std::optional<SubscriptionUsage> readUsage(const std::string& text) {
  return decodeOrRestoreDefault<std::optional<SubscriptionUsage>>(
      "subscription info",
      [&]() -> std::optional<SubscriptionUsage> {
        Json j = Json::parse(text);
        if (!j.is_object()) throw std::invalid_argument("expected a JSON object");
        // A missing or null member reads as 0. A number is read as a double and truncated toward
        // zero, so {"upload": 1536.7} gives upload 1536.
        auto member = [&](const char* name) -> std::int64_t {
          if (!j.contains(name) || j[name].is_null()) return 0;
          if (!j[name].is_number()) throw std::invalid_argument(std::string(name) + " is not a number");
          return static_cast<std::int64_t>(j[name].get<double>());
        };
        return SubscriptionUsage{member("upload"), member("download"), member("total"), member("expire")};
      },
      [] { return std::optional<SubscriptionUsage>{}; });
}

// Any JSON object is accepted as it stands; any other JSON value throws, and the default is then
// an absent overrides value.
std::optional<JsonMap> readOverrides(const std::string& text) {
  return decodeOrRestoreDefault<std::optional<JsonMap>>(
      "profile overrides",
      [&]() -> std::optional<JsonMap> {
        Json j = Json::parse(text);
        if (!j.is_object()) throw std::invalid_argument("expected a JSON object");
        return j;
      },
      [] { return std::optional<JsonMap>{}; });
}

}  // namespace

// An empty key is stored as NULL, so toProfileRow leaves it empty. extend_type is never read back
// and follows only from whether scriptId is set. auto_update is stored as the integer 0 or 1.
sql::ColumnValues ProfilesDao::columns(const ProfileRow& p, SecretSealer& sealer) {
  return {{"id", p.id},
          {"type", p.type},
          {"label", p.label},
          {"current_group_name", opt(p.currentGroupName)},
          {"url", p.url},
          {"age_secret_key", p.ageSecretKey.empty() ? sql::Value(sql::Null{}) : sql::Value(sealer.seal(p.ageSecretKey))},
          {"last_update_date", p.lastUpdateDate ? sql::Value(toStoredSeconds(*p.lastUpdateDate)) : sql::Value(sql::Null{})},
          {"extend_type", std::string(p.scriptId ? "script" : "standard")},
          {"script_id", opt(p.scriptId)},
          {"exit_targets", writeStringMap(p.exitTargets)},
          {"auto_update_duration_millis", p.autoUpdateDurationMillis},
          {"subscription_info", p.subscriptionInfo ? sql::Value(writeUsage(*p.subscriptionInfo)) : sql::Value(sql::Null{})},
          {"auto_update", std::int64_t{p.autoUpdate}},
          {"selected_map", writeStringMap(p.selectedMap)},
          {"unfold_set", writeStringSet(p.unfoldSet)},
          {"order", opt(p.order)},
          {"overrides", p.overrides ? sql::Value(p.overrides->dump()) : sql::Value(sql::Null{})}};
}

ProfileRow ProfilesDao::toProfileRow(const sql::Row& row, SecretSealer& sealer) {
  ProfileRow p;
  p.id = row.int64("id");
  p.type = row.text("type");
  // Only these three kinds are readable; throwing here fails the whole row.
  if (p.type != "file" && p.type != "url" && p.type != "custom") {
    throw std::invalid_argument("unknown profile type: " + p.type);
  }
  p.label = row.text("label");
  p.currentGroupName = row.optText("current_group_name");
  p.url = row.text("url");
  // A key that cannot be unsealed is logged and dropped, leaving ageSecretKey empty instead of
  // failing the row.
  if (auto stored = row.optText("age_secret_key")) {
    if (auto plain = sealer.unseal(*stored)) {
      p.ageSecretKey = *plain;
    } else {
      commonPrint().log("Discarded the age secret key of profile " + std::to_string(p.id) + ": it cannot be unsealed",
                        LogLevel::warning);
    }
  }
  if (auto t = row.optInt64("last_update_date")) p.lastUpdateDate = fromStoredSeconds(*t);
  p.scriptId = row.optInt64("script_id");
  // exit_targets and subscription_info may be NULL and then keep their defaults, while
  // selected_map and unfold_set are read as required text.
  if (auto exits = row.optText("exit_targets")) p.exitTargets = readStringMap(*exits);
  p.autoUpdateDurationMillis = row.int64("auto_update_duration_millis");
  if (auto usage = row.optText("subscription_info")) p.subscriptionInfo = readUsage(*usage);
  p.autoUpdate = row.boolean("auto_update");
  p.selectedMap = readStringMap(row.text("selected_map"));
  p.unfoldSet = readStringSet(row.text("unfold_set"));
  p.order = row.optInt64("order");
  if (auto overrides = row.optText("overrides")) p.overrides = readOverrides(*overrides);
  return p;
}

Selectable<ProfileRow> ProfilesDao::query() const {
  // The lambda keeps its own copy of the shared pointer, so the mapper holds the sealer for as
  // long as the query lives.
  auto sealer = sealer_;
  return readable<ProfileRow>(
      T(), [sealer](const sql::Row& r) { return toProfileRow(r, *sealer); }, std::nullopt,
      {sql::asc(T(), "order"), sql::asc(T(), "id")});
}

rt::Future<std::vector<std::int64_t>> ProfilesDao::customIds() {
  return db_.run([](sql::Connection& c) {
    std::vector<std::int64_t> ids;
    sql::forEach(c, sql::Select(T()).columns({"id"}).where(sql::col(T(), "type").eq(std::string("custom"))).build(),
                 [&](const sql::Statement& st) { ids.push_back(st.columnInt64(0)); });
    return ids;
  });
}

rt::Future<std::optional<ProfileRow>> ProfilesDao::get(std::int64_t id) {
  auto sealer = sealer_;
  auto q = readable<ProfileRow>(T(), [sealer](const sql::Row& r) { return toProfileRow(r, *sealer); },
                                sql::col(T(), "id").eq(id));
  rt::Future<std::vector<ProfileRow>> rows = q.get(db_);
  std::vector<ProfileRow> got = co_await rows;
  // An id with no row answers nullopt; otherwise the first row found is returned.
  if (got.empty()) co_return std::nullopt;
  co_return got.front();
}

rt::Future<std::int64_t> ProfilesDao::put(ProfileRow profile) {
  auto sealer = sealer_;
  return db_.run([profile, sealer](sql::Connection& c) { return zorvik::put(c, T(), columns(profile, *sealer)); });
}

void ProfilesDao::putAllWithBatch(sql::Batch& batch, const std::vector<ProfileRow>& profiles) const {
  for (const auto& p : profiles) batch.upsert(T(), columns(p, *sealer_));
}

// Placed profiles come before unplaced ones and are ranked by order; equal orders and unplaced
// pairs fall back to id. For example, order 2 against 5 gives -1, order 3 against none gives -1,
// and none against none with ids 7 and 4 gives 1.
int ProfilesDao::compare(const ProfileRow& a, const ProfileRow& b) {
  if (a.order && b.order && *a.order != *b.order) return *a.order < *b.order ? -1 : 1;
  if (a.order && !b.order) return -1;
  if (!a.order && b.order) return 1;
  return a.id < b.id ? -1 : (a.id > b.id ? 1 : 0);
}

// All plain keys are collected before any update, so the select has finished before rows change.
// Values that SecretSealer::isSealed recognises are left alone.
std::int64_t ProfilesDao::resealLegacySecrets(sql::Connection& c, SecretSealer& sealer) {
  std::vector<std::pair<std::int64_t, std::string>> plain;
  sql::forEach(c, sql::Select(T()).columns({"id", "age_secret_key"}).where(sql::col(T(), "age_secret_key").isNotNull()).build(),
               [&](const sql::Statement& st) {
                 std::string stored = st.columnText(1);
                 if (!SecretSealer::isSealed(stored)) plain.emplace_back(st.columnInt64(0), std::move(stored));
               });
  // With nothing to convert, no transaction is opened and 0 is returned.
  if (plain.empty()) return 0;
  // All updates share one transaction and are committed together after the loop.
  sql::Transaction tx(c);
  for (const auto& [id, key] : plain) {
    sql::update(c, T(), {{"age_secret_key", sealer.seal(key)}}, sql::col(T(), "id").eq(id));
  }
  tx.commit();
  return static_cast<std::int64_t>(plain.size());
}

}  // namespace zorvik

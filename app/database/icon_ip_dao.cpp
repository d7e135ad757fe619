/*
 * Backs two small caches with database tables. IconRecordsDao stores each address with its last
 * use in milliseconds and trims the oldest rows beyond its limit in the same transaction.
 * IpQualitiesDao stores each lookup's JSON text with its check time, answers only lookups within a
 * time window, and prunes the rest on every store. readIpQuality checks and normalises the stored
 * JSON when a row is read.
 */
#include "app/database/icon_ip_dao.h"

#include "app/database/schema.h"
#include "app/database/table_access.h"

namespace zorvik {
namespace {

using Json = nlohmann::ordered_json;
const sql::TableDef& I() { return schema::iconRecords(); }
const sql::TableDef& Q() { return schema::ipQualities(); }

// BETWEEN includes both ends. With maxAge 72 hours the window runs from now minus 259200 s up to
// now, so a check time later than now also falls outside it.
sql::Condition checkedWithin(TimePoint now, std::chrono::seconds maxAge) {
  return sql::col(Q(), "checked_at").between(toStoredSeconds(now - maxAge), toStoredSeconds(now));
}

}  // namespace

rt::Future<void> IconRecordsDao::put(std::string url) {
  // now_ is injectable, so tests can fix the clock; the value is floored to whole milliseconds
  // since the clock's epoch.
  const std::int64_t at = std::chrono::floor<std::chrono::milliseconds>(now_().time_since_epoch()).count();
  const std::int64_t limit = limit_;
  return db_.transaction([url, at, limit](sql::Connection& c) {
    // Qualified so that the free put is called, not the member of the same name.
    zorvik::put(c, I(), {{"url", url}, {"last_accessed", at}});
    const std::int64_t total = sql::count(c, I());
    // With limit 1000 and 1003 rows after the insert, the 3 rows with the smallest last_accessed
    // are deleted.
    if (total > limit) {
      sql::Query oldest = sql::Select(I()).columns({"url"}).orderBy({sql::asc(I(), "last_accessed")}).limit(total - limit).build();
      sql::run(c, sql::deleteQuery(I(), sql::col(I(), "url").inSelect(oldest)));
    }
  });
}

rt::Future<std::vector<IconRecord>> IconRecordsDao::query() {
  auto q = readable<IconRecord>(
      I(), [](const sql::Row& r) { return IconRecord{r.text("url"), r.int64("last_accessed")}; }, std::nullopt,
      {sql::desc(I(), "last_accessed")});
  return q.get(db_);
}

rt::Future<std::int64_t> IconRecordsDao::del(std::string url) {
  return db_.run([url](sql::Connection& c) { return sql::remove(c, I(), sql::col(I(), "url").eq(url)); });
}

Json readIpQuality(const std::string& text) {
  Json q = Json::parse(text);
  if (!q.is_object()) throw std::invalid_argument("quality is not a JSON object");
  if (!q.contains("ip") || !q["ip"].is_string()) throw std::invalid_argument("quality needs a text ip");
  if (!q.contains("source") || !q["source"].is_string()) throw std::invalid_argument("quality needs a source name");
  static const std::vector<std::string> kTypes{"residential", "mobile", "business", "hosting"};
  if (!q.contains("type") || !q["type"].is_string() ||
      std::find(kTypes.begin(), kTypes.end(), q["type"].get<std::string>()) == kTypes.end()) {
    throw std::invalid_argument("unknown ip type");
  }
  if (q.contains("organization") && !q["organization"].is_null() && !q["organization"].is_string()) {
    throw std::invalid_argument("organization is not text");
  }
  // Any JSON number is accepted and converted through double, so 13335.0 is stored as 13335 and
  // any fraction is cut off.
  if (q.contains("asn") && !q["asn"].is_null()) {
    if (!q["asn"].is_number()) throw std::invalid_argument("asn is not a number");
    q["asn"] = static_cast<std::int64_t>(q["asn"].get<double>());
  }
  for (const char* flag : {"isProxy", "isVpn", "isTor", "isAbuser"}) {
    // An absent or null flag reads as false; any other non-boolean value rejects the text.
    if (!q.contains(flag) || q[flag].is_null()) {
      q[flag] = false;
    } else if (!q[flag].is_boolean()) {
      throw std::invalid_argument(std::string(flag) + " is not a flag");
    }
  }
  return q;
}

rt::Future<std::optional<IpQualityRecord>> IpQualitiesDao::fresh(std::string ip, std::chrono::seconds maxAge) {
  auto where = sql::col(Q(), "ip").eq(ip) && checkedWithin(now_(), maxAge);
  auto q = readable<IpQualityRecord>(Q(), [](const sql::Row& r) {
    return IpQualityRecord{r.text("ip"), readIpQuality(r.text("quality")), fromStoredSeconds(r.int64("checked_at"))};
  }, where);
  rt::Future<std::vector<IpQualityRecord>> rows = q.get(db_);
  std::vector<IpQualityRecord> got = co_await rows;
  // Only the first matching row is answered.
  if (got.empty()) co_return std::nullopt;
  co_return got.front();
}

rt::Future<void> IpQualitiesDao::put(Json quality, TimePoint checkedAt, std::chrono::seconds maxAge) {
  // Checked before any statement runs, so a quality without a text ip fails without touching the
  // table.
  if (!quality.is_object() || !quality.contains("ip") || !quality["ip"].is_string()) {
    return rt::Future<void>::failed(std::invalid_argument("an ip quality needs its ip"));
  }
  const std::string ip = quality["ip"].get<std::string>();
  const std::string text = quality.dump();
  // The window is measured from now_, not from checkedAt, so a checkedAt already older than maxAge
  // is still stored, but fresh will not return it.
  const auto keep = checkedWithin(now_(), maxAge);
  const std::int64_t at = toStoredSeconds(checkedAt);
  return db_.transaction([ip, text, keep, at](sql::Connection& c) {
    // Deletes stale rows for every address, not only for this one.
    sql::remove(c, Q(), !keep);
    zorvik::put(c, Q(), {{"ip", ip}, {"quality", text}, {"checked_at", at}});
  });
}

}  // namespace zorvik

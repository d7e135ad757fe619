/*
 * Converts the four list record types to and from column maps, builds their queries sorted by
 * position and then id, and implements holders that show a change in memory at once while handing
 * the database write to OptimisticHolder. Each holder's constructor subscribes its query through
 * follow, so the list settles from the database when the watched query reports. Mutations build
 * the next list locally and pass it with a deferred write closure. Reorders renumber the list and
 * batch-upsert only the rows whose position changed.
 */
#include "app/database/lists_store.h"

#include <algorithm>

#include "app/database/schema.h"

namespace zorvik {
namespace {

using Json = nlohmann::ordered_json;

// An empty optional becomes SQL NULL.
sql::Value opt(const std::optional<std::string>& v) { return v ? sql::Value(*v) : sql::Value(sql::Null{}); }
sql::Value opt(const std::optional<std::int64_t>& v) { return v ? sql::Value(*v) : sql::Value(sql::Null{}); }

// Returns the input itself when it matches a name, otherwise throws invalid_argument naming the
// field. An unknown stored value therefore makes the whole row conversion fail.
const std::string& oneOf(const std::string& value, std::initializer_list<const char*> names, const char* what) {
  for (const char* n : names) {
    if (value == n) return value;
  }
  throw std::invalid_argument(std::string("unknown ") + what + ": " + value);
}

template <typename Row>
void follow(OptimisticHolder<std::vector<Row>>& holder, Database& db, Selectable<Row> query) {
  // The captured pointer requires the Database to outlive the holder's subscription.
  Database* database = &db;
  holder.settle(query.watch(db), [database, query] { return query.get(*database); });
}

template <typename Row>
std::vector<Row> replacedOrAppended(const std::vector<Row>& list, const Row& row) {
  // Works on a copy. A row with a matching id is replaced in its current position; otherwise the
  // row is appended at the end.
  std::vector<Row> next = list;
  auto it = std::find_if(next.begin(), next.end(), [&](const Row& r) { return r.id == row.id; });
  if (it != next.end()) {
    *it = row;
  } else {
    next.push_back(row);
  }
  return next;
}

OptimisticHolder<int>::Write upsertWrite(Database& db, const sql::TableDef& table, sql::ColumnValues values) {
  Database* database = &db;
  // The write is deferred. The table is captured by reference, so it must outlive the closure, and
  // the values are captured by copy.
  return [database, &table, values] {
    return database->run([&table, values](sql::Connection& c) { put(c, table, values); });
  };
}

OptimisticHolder<int>::Write batchWrite(Database& db, const sql::TableDef& table, std::vector<sql::ColumnValues> rows) {
  Database* database = &db;
  return [database, &table, rows] {
    return database->run([&table, rows](sql::Connection& c) {
      // All rows go through one Batch in a single database run.
      sql::Batch batch;
      for (const auto& r : rows) batch.upsert(table, r);
      batch.run(c);
    });
  };
}

std::vector<sql::OrderTerm> byPosition(const sql::TableDef& t) { return {sql::asc(t, "order"), sql::asc(t, "id")}; }

}  // namespace

std::int64_t toStoredSeconds(TimePoint t) {
  // Floors to milliseconds, then integer division truncates toward zero: 1.9 s gives 1900 ms and
  // then 1, while -1.5 s gives -1500 ms and then -1.
  auto ms = std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return ms / 1000;
}

TimePoint fromStoredSeconds(std::int64_t seconds) { return TimePoint(std::chrono::seconds(seconds)); }

// ---- rows ----

sql::ColumnValues scriptColumns(const ScriptRow& s, std::optional<std::int64_t> order) {
  // An explicit order argument overrides the row's own order. The callers in this file pass none.
  return {{"id", s.id},
          {"label", s.label},
          {"last_update_time", toStoredSeconds(s.lastUpdateTime)},
          {"url", opt(s.url)},
          {"order", opt(order ? order : s.order)}};
}

ScriptRow toScriptRow(const sql::Row& row) {
  return {row.int64("id"), row.text("label"), fromStoredSeconds(row.int64("last_update_time")), row.optText("url"),
          row.optInt64("order")};
}

sql::ColumnValues mitmModuleColumns(const MitmModuleRow& m, std::optional<std::int64_t> order) {
  return {{"id", m.id},
          {"name", m.name},
          {"description", m.description},
          {"url", opt(m.url)},
          {"enabled", std::int64_t{m.enabled}},
          {"order", opt(order ? order : m.order)},
          {"arguments", writeStringMap(m.arguments)},
          {"resources", writeStringMap(m.resources)},
          {"system", opt(m.system)},
          {"scripts", m.scripts},
          {"asks_consent", std::int64_t{m.asksConsent}},
          {"accepted", m.accepted ? sql::Value(std::int64_t{*m.accepted}) : sql::Value(sql::Null{})},
          {"last_update_time", toStoredSeconds(m.lastUpdateTime)}};
}

MitmModuleRow toMitmModuleRow(const sql::Row& row) {
  MitmModuleRow m;
  m.id = row.int64("id");
  m.name = row.text("name");
  m.description = row.text("description");
  m.url = row.optText("url");
  m.enabled = row.boolean("enabled");
  m.order = row.optInt64("order");
  m.arguments = readStringMap(row.text("arguments"));
  m.resources = readStringMap(row.text("resources"));
  m.system = row.optText("system");
  m.scripts = row.int64("scripts");
  m.asksConsent = row.boolean("asks_consent");
  m.accepted = row.optBoolean("accepted");
  m.lastUpdateTime = fromStoredSeconds(row.int64("last_update_time"));
  return m;
}

sql::ColumnValues clashProviderColumns(const ClashProviderRow& p) {
  // kind is always written as "rule", matching the filter in ClashProvidersDao::query.
  return {{"id", p.id},       {"kind", std::string("rule")}, {"label", p.label}, {"url", p.url},
          {"behavior", p.behavior}, {"format", p.format},   {"order", opt(p.order)}};
}

ClashProviderRow toClashProviderRow(const sql::Row& row) {
  // Only validates kind; the result is discarded.
  oneOf(row.text("kind"), {"proxy", "rule"}, "provider kind");
  ClashProviderRow p;
  p.id = row.int64("id");
  p.label = row.text("label");
  p.url = row.text("url");
  // A NULL behavior or format leaves the struct defaults, classical and yaml.
  if (auto b = row.optText("behavior")) p.behavior = oneOf(*b, {"domain", "ipcidr", "classical"}, "rule behavior");
  if (auto f = row.optText("format")) p.format = oneOf(*f, {"yaml", "text", "mrs"}, "rule format");
  p.order = row.optInt64("order");
  return p;
}

sql::ColumnValues iconSetColumns(const IconSetRow& s) {
  // Icons are stored as a JSON array of name/url objects, and an unset update time as NULL.
  Json icons = Json::array();
  for (const auto& i : s.icons) icons.push_back({{"name", i.name}, {"url", i.url}});
  return {{"id", s.id},
          {"name", s.name},
          {"url", s.url},
          {"icons", icons.dump()},
          {"last_update_time", s.lastUpdateTime ? sql::Value(toStoredSeconds(*s.lastUpdateTime)) : sql::Value(sql::Null{})},
          {"order", opt(s.order)}};
}

IconSetRow toIconSetRow(const sql::Row& row) {
  IconSetRow s;
  s.id = row.int64("id");
  s.name = row.text("name");
  s.url = row.text("url");
  // Throws on malformed JSON, on a non-array, or on any icon without both a text name and a text
  // url.
  Json icons = Json::parse(row.text("icons"));
  if (!icons.is_array()) throw std::invalid_argument("icons are not a JSON array");
  for (const auto& i : icons) {
    if (!i.is_object() || !i.contains("name") || !i.contains("url") || !i["name"].is_string() || !i["url"].is_string()) {
      throw std::invalid_argument("an icon needs a text name and url");
    }
    s.icons.push_back({i["name"].get<std::string>(), i["url"].get<std::string>()});
  }
  if (auto t = row.optInt64("last_update_time")) s.lastUpdateTime = fromStoredSeconds(*t);
  s.order = row.optInt64("order");
  return s;
}

// ---- queries ----

Selectable<ScriptRow> ScriptsDao::query() {
  return readable<ScriptRow>(schema::scripts(), toScriptRow, std::nullopt, byPosition(schema::scripts()));
}
Selectable<ScriptRow> ScriptsDao::get(std::int64_t id) {
  return readable<ScriptRow>(schema::scripts(), toScriptRow, sql::col(schema::scripts(), "id").eq(id));
}
Selectable<MitmModuleRow> MitmModulesDao::query() {
  return readable<MitmModuleRow>(schema::mitmModules(), toMitmModuleRow, std::nullopt, byPosition(schema::mitmModules()));
}
Selectable<ClashProviderRow> ClashProvidersDao::query() {
  const auto& t = schema::clashProviders();
  return readable<ClashProviderRow>(t, toClashProviderRow, sql::col(t, "kind").eq(std::string("rule")), byPosition(t));
}
// Only queues the upserts; running the batch is up to the caller.
void ClashProvidersDao::putAllWithBatch(sql::Batch& batch, const std::vector<ClashProviderRow>& providers) {
  for (const auto& p : providers) batch.upsert(schema::clashProviders(), clashProviderColumns(p));
}
Selectable<IconSetRow> IconSetsDao::query() {
  return readable<IconSetRow>(schema::iconSets(), toIconSetRow, std::nullopt, byPosition(schema::iconSets()));
}

// ---- holders ----

Scripts::Scripts(Database& db) : db_(db) { follow(holder_, db_, ScriptsDao::query()); }

void Scripts::put(ScriptRow script) {
  auto write = upsertWrite(db_, schema::scripts(), scriptColumns(script));
  // A new script is appended at the end of the local list, whatever its order field holds.
  holder_.optimistic(replacedOrAppended(value(), script), write);
}

void Scripts::del(std::int64_t id) {
  std::vector<ScriptRow> next = value();
  auto it = std::find_if(next.begin(), next.end(), [&](const ScriptRow& s) { return s.id == id; });
  // An unknown id returns without any write.
  if (it == next.end()) return;
  next.erase(it);
  Database* database = &db_;
  holder_.optimistic(std::move(next), [database, id] {
    return database->run([id](sql::Connection& c) {
      sql::remove(c, schema::scripts(), sql::col(schema::scripts(), "id").eq(id));
    });
  });
}

void Scripts::order(std::size_t oldIndex, std::size_t newIndex) {
  std::vector<ScriptRow> next = value();
  // Both indices are checked before any change. Moving A, B, C (orders 0, 1, 2) from index 0 to 2
  // gives B, C, A; renumber gives B 0, C 1, A 2, so three rows are upserted.
  if (oldIndex >= next.size() || newIndex >= next.size()) throw std::out_of_range("script index out of range");
  ScriptRow moved = next[oldIndex];
  next.erase(next.begin() + static_cast<std::ptrdiff_t>(oldIndex));
  next.insert(next.begin() + static_cast<std::ptrdiff_t>(newIndex), moved);
  std::vector<sql::ColumnValues> rows;
  // renumber sets the new positions inside next, so the rows must be taken before next is moved
  // into the holder.
  for (const auto& s : renumber(next)) rows.push_back(scriptColumns(s));
  holder_.optimistic(std::move(next), batchWrite(db_, schema::scripts(), std::move(rows)));
}

MitmModules::MitmModules(Database& db) : db_(db) { follow(holder_, db_, MitmModulesDao::query()); }

void MitmModules::put(MitmModuleRow module, bool first) {
  const auto& current = value();
  auto it = std::find_if(current.begin(), current.end(), [&](const MitmModuleRow& m) { return m.id == module.id; });
  // Only a new module goes to the front, and that renumbers the whole list through a batch. For an
  // existing module, first is ignored.
  if (it == current.end() && first) {
    std::vector<MitmModuleRow> list{module};
    list.insert(list.end(), current.begin(), current.end());
    reorder(std::move(list));
    return;
  }
  // A new module gets the next position after the last: with three modules it is placed at order
  // 3.
  if (it == current.end()) module.order = static_cast<std::int64_t>(current.size());
  auto write = upsertWrite(db_, schema::mitmModules(), mitmModuleColumns(module));
  holder_.optimistic(replacedOrAppended(current, module), write);
}

void MitmModules::reorder(std::vector<MitmModuleRow> list) {
  std::vector<sql::ColumnValues> rows;
  // The rows are built from the renumbered list before it is moved.
  for (const auto& m : renumber(list)) rows.push_back(mitmModuleColumns(m));
  holder_.optimistic(std::move(list), batchWrite(db_, schema::mitmModules(), std::move(rows)));
}

ClashProviders::ClashProviders(Database& db) : db_(db) { follow(holder_, db_, ClashProvidersDao::query()); }

void ClashProviders::put(ClashProviderRow provider) {
  // Stores the provider row alone, replacing it in place or appending it locally.
  auto write = upsertWrite(db_, schema::clashProviders(), clashProviderColumns(provider));
  holder_.optimistic(replacedOrAppended(value(), provider), write);
}

IconSets::IconSets(Database& db) : db_(db) { follow(holder_, db_, IconSetsDao::query()); }

void IconSets::put(IconSetRow set) {
  // Stores the icon set row, including its JSON-encoded icons, replacing it in place or appending
  // it locally.
  auto write = upsertWrite(db_, schema::iconSets(), iconSetColumns(set));
  holder_.optimistic(replacedOrAppended(value(), set), write);
}

}  // namespace zorvik

// The stored lists ordered by a dense integer position: scripts, rewrite
// modules, rule providers and icon sets, each a data-access object and a
// holder under the optimistic write discipline. Lists read by position with
// unplaced rows last, then by id. Times are stored as whole seconds.
// Loop thread; statements on the database worker.
//
//   Scripts scripts(db);
//   scripts.order(0, 2);   // moves the first to the end, rewrites positions that changed
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/database/converters.h"
#include "app/database/optimistic.h"
#include "app/database/table_access.h"

namespace zorvik {

using TimePoint = std::chrono::system_clock::time_point;

// Whole seconds since the epoch, the fraction dropped.
std::int64_t toStoredSeconds(TimePoint t);
TimePoint fromStoredSeconds(std::int64_t seconds);

// Stand-ins for the application model's records until they land.
struct ScriptRow {
  std::int64_t id = 0;
  std::string label;
  TimePoint lastUpdateTime;
  std::optional<std::string> url;
  std::optional<std::int64_t> order;
  bool operator==(const ScriptRow&) const = default;
};

struct MitmModuleRow {
  std::int64_t id = 0;
  std::string name;
  std::string description;
  std::optional<std::string> url;
  bool enabled = true;
  std::optional<std::int64_t> order;
  StringMap arguments;
  StringMap resources;
  std::optional<std::string> system;
  std::int64_t scripts = 0;
  bool asksConsent = false;
  std::optional<bool> accepted;
  TimePoint lastUpdateTime;
  bool operator==(const MitmModuleRow&) const = default;
};

struct ClashProviderRow {
  std::int64_t id = 0;
  std::string label;
  std::string url;
  std::string behavior = "classical";  // domain, ipcidr, classical
  std::string format = "yaml";         // yaml, text, mrs
  std::optional<std::int64_t> order;
  bool operator==(const ClashProviderRow&) const = default;
};

struct IconSetIconRow {
  std::string name;
  std::string url;
  bool operator==(const IconSetIconRow&) const = default;
};

struct IconSetRow {
  std::int64_t id = 0;
  std::string name;
  std::string url;
  std::vector<IconSetIconRow> icons;
  std::optional<TimePoint> lastUpdateTime;
  std::optional<std::int64_t> order;
  bool operator==(const IconSetRow&) const = default;
};

sql::ColumnValues scriptColumns(const ScriptRow& s, std::optional<std::int64_t> order = std::nullopt);
ScriptRow toScriptRow(const sql::Row& row);
sql::ColumnValues mitmModuleColumns(const MitmModuleRow& m, std::optional<std::int64_t> order = std::nullopt);
MitmModuleRow toMitmModuleRow(const sql::Row& row);
sql::ColumnValues clashProviderColumns(const ClashProviderRow& p);
ClashProviderRow toClashProviderRow(const sql::Row& row);
sql::ColumnValues iconSetColumns(const IconSetRow& s);
IconSetRow toIconSetRow(const sql::Row& row);

struct ScriptsDao {
  static Selectable<ScriptRow> query();
  static Selectable<ScriptRow> get(std::int64_t id);
};
struct MitmModulesDao {
  static Selectable<MitmModuleRow> query();
};
struct ClashProvidersDao {
  // Rule providers only.
  static Selectable<ClashProviderRow> query();
  static void putAllWithBatch(sql::Batch& batch, const std::vector<ClashProviderRow>& providers);
};
struct IconSetsDao {
  static Selectable<IconSetRow> query();
};

// Positions 0, 1, 2, ... for the list; answers the rows whose position changed.
template <typename T>
std::vector<T> renumber(std::vector<T>& list) {
  std::vector<T> changed;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto position = static_cast<std::int64_t>(i);
    if (list[i].order != position) {
      list[i].order = position;
      changed.push_back(list[i]);
    }
  }
  return changed;
}

class Scripts {
 public:
  explicit Scripts(Database& db);
  const std::vector<ScriptRow>& value() const { return holder_.value(); }
  OptimisticHolder<std::vector<ScriptRow>>& holder() { return holder_; }
  void put(ScriptRow script);
  void del(std::int64_t id);
  void order(std::size_t oldIndex, std::size_t newIndex);

 private:
  Database& db_;
  OptimisticHolder<std::vector<ScriptRow>> holder_;
};

class MitmModules {
 public:
  explicit MitmModules(Database& db);
  const std::vector<MitmModuleRow>& value() const { return holder_.value(); }
  OptimisticHolder<std::vector<MitmModuleRow>>& holder() { return holder_; }
  void put(MitmModuleRow module, bool first = false);

 private:
  void reorder(std::vector<MitmModuleRow> list);
  Database& db_;
  OptimisticHolder<std::vector<MitmModuleRow>> holder_;
};

// A label change that must reach custom profiles' rules and overrides goes
// through the profile store's rewrite, which is not here yet: this holder
// stores the provider row only.
class ClashProviders {
 public:
  explicit ClashProviders(Database& db);
  const std::vector<ClashProviderRow>& value() const { return holder_.value(); }
  OptimisticHolder<std::vector<ClashProviderRow>>& holder() { return holder_; }
  void put(ClashProviderRow provider);

 private:
  Database& db_;
  OptimisticHolder<std::vector<ClashProviderRow>> holder_;
};

class IconSets {
 public:
  explicit IconSets(Database& db);
  const std::vector<IconSetRow>& value() const { return holder_.value(); }
  OptimisticHolder<std::vector<IconSetRow>>& holder() { return holder_; }
  void put(IconSetRow set);

 private:
  Database& db_;
  OptimisticHolder<std::vector<IconSetRow>> holder_;
};

}  // namespace zorvik

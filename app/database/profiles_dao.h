// The profiles table: one row per subscription, local file or custom
// profile. The age secret key is sealed at rest (see SecretSealer); damaged
// JSON in the overrides or usage columns is logged and read as absent, an
// unknown kind makes the row unreadable (and skipped). Rows list by position
// with unplaced ones last, then by id. Loop thread; statements on the worker.
//
//   ProfilesDao profiles(db, sealer);
//   auto all = co_await profiles.query().get(db);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/database/converters.h"
#include "app/database/lists_store.h"
#include "app/database/secret_sealer.h"
#include "app/database/table_access.h"

namespace zorvik {

struct SubscriptionUsage {
  std::int64_t upload = 0;
  std::int64_t download = 0;
  std::int64_t total = 0;
  std::int64_t expire = 0;
  bool operator==(const SubscriptionUsage&) const = default;
};

// One profile as stored. Stands in for the configuration model's Profile
// until it lands; overrides carry the overrides' JSON form, absent for the
// defaults.
struct ProfileRow {
  std::int64_t id = 0;
  std::string type = "url";  // file, url, custom
  std::string label;
  std::optional<std::string> currentGroupName;
  std::string url;
  std::string ageSecretKey;  // empty when none
  std::optional<TimePoint> lastUpdateDate;
  std::optional<std::int64_t> scriptId;
  StringMap exitTargets;
  std::int64_t autoUpdateDurationMillis = 0;
  std::optional<SubscriptionUsage> subscriptionInfo;
  bool autoUpdate = false;
  StringMap selectedMap;
  StringSet unfoldSet;
  std::optional<std::int64_t> order;
  std::optional<JsonMap> overrides;
  bool operator==(const ProfileRow&) const = default;
};

class ProfilesDao {
 public:
  ProfilesDao(Database& db, std::shared_ptr<SecretSealer> sealer) : db_(db), sealer_(std::move(sealer)) {}

  Selectable<ProfileRow> query() const;
  rt::Future<std::vector<std::int64_t>> customIds();
  rt::Future<std::optional<ProfileRow>> get(std::int64_t id);
  rt::Future<std::int64_t> put(ProfileRow profile);
  void putAllWithBatch(sql::Batch& batch, const std::vector<ProfileRow>& profiles) const;
  // The order of query(), for records in memory.
  static int compare(const ProfileRow& a, const ProfileRow& b);
  const std::shared_ptr<SecretSealer>& sealer() const { return sealer_; }

  // The insert form of every write; match_target is left alone.
  static sql::ColumnValues columns(const ProfileRow& p, SecretSealer& sealer);
  static ProfileRow toProfileRow(const sql::Row& row, SecretSealer& sealer);
  // Seals every age secret key still stored in plain text; answers how many.
  static std::int64_t resealLegacySecrets(sql::Connection& c, SecretSealer& sealer);

 private:
  Database& db_;
  std::shared_ptr<SecretSealer> sealer_;
};

}  // namespace zorvik

// The two small caches of the database: recently used icon addresses (at
// most 1000, newest first) and IP-quality results by address with their
// lookup time. Loop thread; statements on the database worker.
//
//   co_await icons.put("https://example.com/a.png");
//   auto cached = co_await ipQualities.fresh("1.1.1.1", std::chrono::hours(72));
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/database/database.h"
#include "app/database/lists_store.h"

namespace zorvik {

struct IconRecord {
  std::string url;
  std::int64_t lastAccessed = 0;  // milliseconds since the epoch
  bool operator==(const IconRecord&) const = default;
};

class IconRecordsDao {
 public:
  using Now = std::function<TimePoint()>;
  IconRecordsDao(Database& db, std::int64_t limit = 1000, Now now = [] { return std::chrono::system_clock::now(); })
      : db_(db), limit_(limit), now_(std::move(now)) {}
  // Records the address as used now and trims the table to the limit, in one transaction.
  rt::Future<void> put(std::string url);
  rt::Future<std::vector<IconRecord>> query();
  rt::Future<std::int64_t> del(std::string url);

 private:
  Database& db_;
  std::int64_t limit_;
  Now now_;
};

// One stored lookup: the result's JSON form as the quality lookup writes it
// (keys "ip", "source", "type", "organization", "asn", "isProxy", "isVpn",
// "isTor", "isAbuser"), checked for shape when read.
struct IpQualityRecord {
  std::string ip;
  nlohmann::ordered_json quality;
  TimePoint checkedAt;
  bool operator==(const IpQualityRecord&) const = default;
};

class IpQualitiesDao {
 public:
  using Now = std::function<TimePoint()>;
  explicit IpQualitiesDao(Database& db, Now now = [] { return std::chrono::system_clock::now(); })
      : db_(db), now_(std::move(now)) {}
  // The stored result when its lookup lies within maxAge of now (both ends included).
  rt::Future<std::optional<IpQualityRecord>> fresh(std::string ip, std::chrono::seconds maxAge);
  // Drops every result outside maxAge and stores this one, in one transaction.
  rt::Future<void> put(nlohmann::ordered_json quality, TimePoint checkedAt, std::chrono::seconds maxAge);

 private:
  Database& db_;
  Now now_;
};

// Throws when a stored quality text has the wrong shape.
nlohmann::ordered_json readIpQuality(const std::string& text);

}  // namespace zorvik

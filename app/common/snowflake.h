// Record ids: 64-bit integers that grow with time and never repeat within
// the process: milliseconds since 2024-01-01 in bits 22 and up, worker 1 in
// bits 12-21, a sequence in bits 0-11. Ids already stored are fed back
// through buildId or observe so that, after a restart with a clock that is
// behind them, new ids continue above them instead of repeating them.
// Thread-safe.
//
//   auto id = snowflake().id();
//   auto kept = snowflake().buildId(json.contains("id") ? ... : std::nullopt);
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace zorvik {

class Snowflake {
 public:
  static constexpr std::int64_t kEpochMs = 1704067200000;
  static constexpr std::int64_t kWorkerId = 1;

  // The next id. Throws ArgumentError when the wall clock stands behind the
  // time this process last read from it.
  std::int64_t id();
  // The stored id (which is observed), or a new id when there is none.
  std::int64_t buildId(std::optional<std::int64_t> stored);
  // Makes every later id greater than storedId.
  void observe(std::int64_t storedId);

 private:
  std::mutex mutex_;
  std::int64_t lastMs_ = -1;   // the millisecond of the greatest id known
  std::int64_t clockMs_ = -1;  // the latest millisecond read from the clock
  std::int64_t sequence_ = 0;
};

Snowflake& snowflake();

// Current time in microseconds followed by 8 random letters a-z; for
// temporary file names and editor keys, not for stored records.
std::string uniqueId();

}  // namespace zorvik

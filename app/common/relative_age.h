// How long ago a time was, as a message key of the catalogue and its count,
// for the views to put into words ("3 days ago"). Pure.
//
//   auto age = relativeAge(updated, DateTime::now());   // {"daysAgo", 3}
#pragma once

#include <optional>
#include <string_view>

#include "app/common/date_time.h"

namespace zorvik {

struct RelativeAge {
  std::string_view key;          // e.g. "daysAgo", "justNow", "unknown"
  std::optional<long long> count;  // none for "justNow" and "unknown"
  friend bool operator==(const RelativeAge&, const RelativeAge&) = default;
};

// Years from 365 days, months from 30, then days, hours, minutes; the short
// keys ("daysAgoShort") when compact. Times in 1970 or before are unknown;
// times in the future are just now.
RelativeAge relativeAge(const DateTime& time, const DateTime& now, bool compact = false);

}  // namespace zorvik

// Traffic used, allowance and expiry of a subscription, as its server reports
// them in the "subscription-userinfo" header. Immutable value.
//
//   auto info = SubscriptionInfo::formHString("upload=1; download=2; total=10");
//   info.usage() == 0.3
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/common/record.h"

namespace zorvik {

struct SubscriptionInfo {
  std::int64_t upload = 0;
  std::int64_t download = 0;
  std::int64_t total = 0;   // 0: no allowance
  std::int64_t expire = 0;  // Unix seconds; 0: no expiry

  ZORVIK_RECORD(SubscriptionInfo, upload, download, total, expire)

  // Absent keys read as 0; numbers are truncated; anything else throws.
  static SubscriptionInfo fromJson(const Json& json);
  Json toJson() const;

  // The record of a header value; unreadable parts are skipped, never fail.
  static SubscriptionInfo formHString(std::optional<std::string_view> header);

  // The expiry as a local time, none when expire is 0 or less.
  std::optional<DateTime> expireDate() const;
  // (upload + download) / total clamped to 0..1, none without an allowance.
  std::optional<double> usage() const;
};

}  // namespace zorvik

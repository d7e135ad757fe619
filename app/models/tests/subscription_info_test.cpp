/*
 * Tests SubscriptionInfo: lenient parsing of a header of semicolon-separated key=value parts into
 * upload, download, total and expire values, the usage ratio and expiry date derived from them,
 * and the JSON and text forms.
 */
#include "app/models/subscription_info.h"

#include <gtest/gtest.h>

namespace zorvik {
namespace {

TEST(SubscriptionInfo, ReadsTheHeaderLeniently) {
  struct Case {
    const char* name;
    std::optional<std::string_view> header;
    SubscriptionInfo expected;
  };
  // Traced rules: keys are trimmed and lower-cased, 0x integers and exponents parse, and fractions
  // truncate. Unreadable, infinite or hex-float values leave the field at zero, and a repeated key
  // keeps its last value.
  const Case cases[] = {
      {"no header", std::nullopt, {0, 0, 0, 0}},
      {"upload and download only", "upload=1; download=2", {1, 2, 0, 0}},
      {"keys trimmed and lower-cased", " Upload = 5 ;TOTAL=0x10", {5, 0, 16, 0}},
      {"exponent and fraction truncated", "total=1e3; download=2.9", {0, 2, 1000, 0}},
      {"unreadable values leave zero", "total=abc; expire=", {0, 0, 0, 0}},
      {"later part wins", "total=1; total=2", {0, 0, 2, 0}},
      {"parts without = and unknown keys skipped", "junk; foo=3; upload=-4", {-4, 0, 0, 0}},
      {"infinite and hex floats skipped", "total=1e999; upload=0x1p3", {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SubscriptionInfo::formHString(c.header), c.expected);
  }
}

TEST(SubscriptionInfo, UsageAndExpiry) {
  // usage is (upload + download) / total, unset when total is zero and capped at 1: 12/10 gives
  // 1.0 and 3/10 gives 0.3.
  EXPECT_EQ((SubscriptionInfo{1, 2, 0, 0}).usage(), std::nullopt);
  EXPECT_EQ((SubscriptionInfo{6, 6, 10, 0}).usage(), 1.0);
  EXPECT_DOUBLE_EQ(*(SubscriptionInfo{1, 2, 10, 0}).usage(), 0.3);
  // A negative expire gives no date; a positive one is read as seconds since the Unix epoch and
  // returned in local time.
  EXPECT_EQ((SubscriptionInfo{0, 0, 0, -5}).expireDate(), std::nullopt);
  auto date = (SubscriptionInfo{0, 0, 0, 1704067200}).expireDate();
  ASSERT_TRUE(date);
  EXPECT_FALSE(date->isUtc());
  EXPECT_EQ(date->toUtc().toString(), "2024-01-01 00:00:00.000Z");
}

TEST(SubscriptionInfo, JsonAndText) {
  SubscriptionInfo info{1, 2, 3, 4};
  EXPECT_EQ(info.toJson().dump(), R"({"upload":1,"download":2,"total":3,"expire":4})");
  EXPECT_EQ(SubscriptionInfo::fromJson(info.toJson()), info);
  // fromJson truncates fractional numbers but throws on strings, unlike the lenient header reader.
  EXPECT_EQ(SubscriptionInfo::fromJson(Json::parse(R"({"total": 9.7})")), (SubscriptionInfo{0, 0, 9, 0}));
  EXPECT_THROW(SubscriptionInfo::fromJson(Json::parse(R"({"total": "9"})")), std::exception);
  EXPECT_EQ(info.toString(), "SubscriptionInfo(upload: 1, download: 2, total: 3, expire: 4)");
}

}  // namespace
}  // namespace zorvik

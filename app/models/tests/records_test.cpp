/*
 * Checks the value behaviour of small records used in core calls, live feeds and the catalogue.
 * This covers equality, hashing, debugging texts, JSON forms, copies with selective changes, and
 * derived answers such as consent and IP quality level. Expected texts are exact, so these checks
 * pin the field names and order in toString and toJson.
 */
#include <gtest/gtest.h>

#include "app/common/format_error.h"
#include "app/common/wall_clock.h"
#include "app/models/catalogue.h"
#include "app/models/core_exchange.h"
#include "app/models/live.h"
#include "app/models/select_value.h"

namespace zorvik {
namespace {

TEST(CoreRecords, ValueRules) {
  EXPECT_EQ((RouteHit{"h", "p", "e"}), (RouteHit{"h", "p", "e"}));
  EXPECT_EQ((RouteHit{"h", "p", "e"}).hash(), (RouteHit{"h", "p", "e"}).hash());
  EXPECT_EQ((RouteCheck{3, 7, {true, false}}).toString(), "RouteCheck(coreEpoch: 3, routeVersion: 7, held: [true, false])");

  // Maps compare and hash without regard to insertion order, yet the debugging text keeps that
  // order, so equal values can print differently.
  SetupParams a{.selectedMap = Map<std::string, std::string>{{"g1", "p1"}, {"g2", "p2"}}};
  SetupParams b{.selectedMap = Map<std::string, std::string>{{"g2", "p2"}, {"g1", "p1"}}};
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_NE(a.toString(), b.toString());

  auto start = DateTime::parse("2024-03-05T07:08:09Z");
  // The same instant in UTC and in local time counts as two different values.
  MitmExchangeSummary utc{.id = 1, .start = start};
  MitmExchangeSummary local{.id = 1, .start = start.toLocal()};
  EXPECT_NE(utc, local);

  // An absent delay prints as null and is not equal to a zero delay.
  Delay none{"n", "u", std::nullopt};
  EXPECT_EQ(none.toString(), "Delay(name: n, url: u, value: null)");
  EXPECT_NE(none, (Delay{"n", "u", 0}));
}

TEST(CoreRecords, JsonForms) {
  EXPECT_EQ((ChangeProxyParams{"G", "P"}).toJson().dump(), R"({"group-name":"G","proxy-name":"P"})");
  EXPECT_EQ((TestDelayParams{"P", "http://t", 5000}).toJson().dump(),
            R"({"proxy-name":"P","test-url":"http://t","timeout":5000})");
  // A missing or null message reads as an empty text; a changed flag of the wrong kind throws.
  EXPECT_EQ(ChangeProxyResult::fromJson(Json::object()), (ChangeProxyResult{"", false}));
  EXPECT_EQ(ChangeProxyResult::fromJson(Json::parse(R"({"message": null, "changed": true})")),
            (ChangeProxyResult{"", true}));
  EXPECT_THROW(ChangeProxyResult::fromJson(Json::parse(R"({"changed": "yes"})")), FormatError);
  EXPECT_EQ((ExternalProvider{.name = "hk"}).updatingKey(), "provider_hk");
}

TEST(LiveRecords, TrafficAndLogs) {
  Traffic t{10, 20};
  EXPECT_EQ(t.toString(), "Traffic(up: 10, down: 20)");
  // A whole-number float reads as an integer and a missing down reads as 0; safeLast of an empty
  // list gives zeros.
  EXPECT_EQ(Traffic::fromJson(Json::parse(R"({"up": 10.0})")), (Traffic{10, 0}));
  EXPECT_EQ(safeLast(List<Traffic>{}), (Traffic{0, 0}));
  EXPECT_EQ(safeLast(List<Traffic>{{1, 2}, {3, 4}}), (Traffic{3, 4}));

  // A fixed clock makes now predictable. The dateTime given in the input is ignored and replaced
  // with the current time.
  ScopedWallClock clock([] { return WallTime{std::chrono::seconds{1709622489}}; });
  auto log = Log::fromJson(Json::parse(R"({"LogLevel": "warning", "Payload": "x", "dateTime": "old"})"));
  EXPECT_EQ(log.logLevel, LogLevel::warning);
  EXPECT_EQ(log.dateTime, DateTime::now().showFull());
  EXPECT_EQ(log.toJson().dump(), R"({"LogLevel":"warning","Payload":"x","dateTime":")" + log.dateTime + "\"}");
  // Log level names are case sensitive.
  EXPECT_THROW(Log::fromJson(Json::parse(R"({"LogLevel": "Warning"})")), FormatError);
}

TEST(CatalogueRecords, ConsentAndCopies) {
  MitmModule m;
  m.name = "m";
  EXPECT_FALSE(m.awaitsConsent());
  // A module with scripts awaits consent until accepted is set. An engaged but empty optional
  // clears accepted, while nullopt for name leaves the name as it was.
  auto withScript = m.copyWith({.scripts = 1});
  EXPECT_TRUE(withScript.awaitsConsent());
  auto declined = withScript.copyWith({.accepted = std::optional<bool>(false)});
  EXPECT_FALSE(declined.awaitsConsent());
  auto cleared = declined.copyWith({.accepted = std::optional<bool>()});
  EXPECT_EQ(cleared.accepted, std::nullopt);
  auto keptName = declined.copyWith({.name = std::nullopt});
  EXPECT_EQ(keptName.name, "m");
  EXPECT_TRUE(m.copyWith({.asksConsent = true}).awaitsConsent());
}

TEST(CatalogueRecords, IpQualityLevel) {
  // Hosting with the isTor flag is risky, proxy and VPN flags alone on a default type stay good,
  // and hosting alone is normal.
  IpQuality hostingTor;
  hostingTor.type = IpType::hosting;
  hostingTor.isTor = true;
  EXPECT_EQ(hostingTor.level(), IpQualityLevel::risky);
  IpQuality residential;
  residential.isProxy = residential.isVpn = true;
  EXPECT_EQ(residential.level(), IpQualityLevel::good);
  IpQuality hosting;
  hosting.type = IpType::hosting;
  EXPECT_EQ(hosting.level(), IpQualityLevel::normal);
}

TEST(SelectValueRecord, ComparesByContent) {
  SelectValue<List<std::string>> a{List<std::string>{"a", "b"}};
  SelectValue<List<std::string>> b{List<std::string>{"a", "b"}};
  SelectValue<List<std::string>> reversed{List<std::string>{"b", "a"}};
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_NE(a, reversed);
  // List order matters for equality while Set order does not.
  EXPECT_EQ((SelectValue<Set<std::string>>{Set<std::string>{"a", "b"}}),
            (SelectValue<Set<std::string>>{Set<std::string>{"b", "a"}}));
  EXPECT_EQ(a.toString(), "SelectValue<List<String>>(value: [a, b])");
  static_assert(!std::is_same_v<SelectValue<List<std::string>>, SelectValue<Set<std::string>>>);
}

}  // namespace
}  // namespace zorvik

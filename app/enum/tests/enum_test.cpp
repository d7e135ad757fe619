/*
 * Tests for the enum helpers and the geo-resource parser. enumText gives "Type.member", and
 * enumWireName gives the serialized spelling, which may differ from the member name or even be
 * empty. enumFromWireName and enumFromName parse back case-sensitively and give nullopt on any
 * mismatch. The last tests pin member positions and counts, so inserting or reordering members
 * breaks them.
 */
#include "app/enum/enum.h"

#include <gtest/gtest.h>

#include "app/common/argument_error.h"

namespace zorvik {
namespace {

TEST(EnumNames, TextFormIsTypeDotName) {
  EXPECT_EQ(enumText(DnsMode::fakeIp), "DnsMode.fakeIp");
  EXPECT_EQ(enumWireName(DnsMode::fakeIp), "fake-ip");
  EXPECT_EQ(enumText(LogLevel::warning), "LogLevel.warning");
  EXPECT_EQ(enumText(ExternalControllerStatus::close), "ExternalControllerStatus.close");
  // Index 4 with a count of 5 makes silent the last member and shows that indices start at zero.
  EXPECT_EQ(enumIndex(LogLevel::silent), 4);
  EXPECT_EQ(enumCount<LogLevel>(), 5u);
}

TEST(EnumNames, WireNamesRoundTripExactly) {
  EXPECT_EQ(enumWireName(ExternalControllerStatus::open), "127.0.0.1:9090");
  // An empty wire name is a real value here: close writes "" and "" reads back as close, so ""
  // must not be handled as absent.
  EXPECT_EQ(enumWireName(ExternalControllerStatus::close), "");
  EXPECT_EQ(enumFromWireName<ExternalControllerStatus>(""), ExternalControllerStatus::close);
  EXPECT_EQ(enumFromWireName<DnsMode>("redir-host"), DnsMode::redirHost);
  // Wire-name parsing rejects the member name; only the exact wire spelling is accepted.
  EXPECT_EQ(enumFromWireName<DnsMode>("redirHost"), std::nullopt);
  EXPECT_EQ(enumFromName<Mode>("global"), Mode::global);
  EXPECT_EQ(enumFromName<Mode>("Global"), std::nullopt);
  EXPECT_EQ(enumWireName(Mode::direct), "direct");
}

TEST(GeoResource, AcceptsCurrentAndOlderSpellingsOnly) {
  EXPECT_EQ(geoResourceFromJson("geoip"), GeoResource::GEOIP);
  EXPECT_EQ(geoResourceFromJson("geo-ip"), GeoResource::GEOIP);
  EXPECT_EQ(geoResourceFromJson("geo-site"), GeoResource::GEOSITE);
  EXPECT_EQ(geoResourceFromJson("mmdb"), GeoResource::MMDB);
  EXPECT_EQ(enumWireName(GeoResource::GEOIP), "geoip");
  // A rejected spelling must throw ArgumentError carrying the field name, the message and the
  // offending text; FAIL runs only if nothing was thrown.
  try {
    geoResourceFromJson("GeoIP");
    FAIL() << "GeoIP was accepted";
  } catch (const ArgumentError& e) {
    EXPECT_EQ(e.name(), "value");
    EXPECT_EQ(e.message(), "Invalid geo resource");
    EXPECT_EQ(e.invalidValue(), "GeoIP");
  }
}

}  // namespace
}  // namespace zorvik

namespace zorvik {
namespace {

TEST(EnumNames, PositionsAndTextsOfTheLongerEnumerations) {
  EXPECT_EQ(enumIndex(RuleAction::MATCH), 36);
  // A count of 85 with ipVersion at index 84 pins ipVersion as the last ProxyField.
  EXPECT_EQ(enumCount<ProxyField>(), 85u);
  EXPECT_EQ(enumIndex(ProxyField::ipVersion), 84);
  EXPECT_EQ(enumIndex(TrafficUnit::GB), 3);
  EXPECT_EQ(enumIndex(AuthorizeCode::error), 2);
  EXPECT_EQ(enumCount<PageLabel>(), 11u);
  EXPECT_EQ(enumText(GroupType::Selector), "GroupType.Selector");
  EXPECT_EQ(enumWireName(GroupType::Selector), "select");
  EXPECT_EQ(enumWireName(IpVersion::ipv4Prefer), "ipv4-prefer");
  EXPECT_EQ(enumName(RuleAction::SRC_IP_CIDR), "SRC_IP_CIDR");
  EXPECT_TRUE(isSecretProxyField(ProxyField::authStr));
  EXPECT_FALSE(isSecretProxyField(ProxyField::cipher));
}

TEST(EnumExtensions, RuleActionsAndGroupTypes) {
  const auto& added = addedRuleActions();
  ASSERT_EQ(added.size(), 34u);
  EXPECT_EQ(added.front(), RuleAction::DOMAIN);
  EXPECT_EQ(added.back(), RuleAction::NOT);
  // The key is "ruleAction", then the name camel-cased, then "Desc", so MATCH gives
  // "ruleActionMatchDesc" and DSCP gives "ruleActionDscpDesc".
  EXPECT_EQ(ruleActionDescKey(RuleAction::MATCH), "ruleActionMatchDesc");
  EXPECT_EQ(ruleActionDescKey(RuleAction::DSCP), "ruleActionDscpDesc");
  EXPECT_EQ(getGroupType("URLTest"), GroupType::URLTest);
  // getGroupType matches member names only, not wire or lowercase spellings, and "" gives none;
  // SCOPED_TRACE labels which input failed.
  for (const char* text : {"url-test", "urltest", ""}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(getGroupType(text), std::nullopt);
  }
}

}  // namespace
}  // namespace zorvik

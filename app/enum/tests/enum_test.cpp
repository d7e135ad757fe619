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
  EXPECT_EQ(enumIndex(LogLevel::silent), 4);
  EXPECT_EQ(enumCount<LogLevel>(), 5u);
}

TEST(EnumNames, WireNamesRoundTripExactly) {
  EXPECT_EQ(enumWireName(ExternalControllerStatus::open), "127.0.0.1:9090");
  EXPECT_EQ(enumWireName(ExternalControllerStatus::close), "");
  EXPECT_EQ(enumFromWireName<ExternalControllerStatus>(""), ExternalControllerStatus::close);
  EXPECT_EQ(enumFromWireName<DnsMode>("redir-host"), DnsMode::redirHost);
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

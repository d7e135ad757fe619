/*
 * Checks the CIDR helpers: subtractCidrs removes excluded ranges from routes per address family
 * and returns merged blocks, IPv4 before IPv6; isCidr accepts one strictly written block; the
 * TunExt helpers add private ranges and compute VPN routes. Results are compared as exact ordered
 * lists, so any change in how blocks are split or sorted fails.
 */
#include "app/common/cidr.h"

#include <gtest/gtest.h>

#include "platform/runtime/loop.h"

namespace zorvik {
namespace {

using Texts = std::vector<std::string>;

TEST(CidrTest, SubtractsExactRangesPerFamily) {
  struct Case {
    const char* name;
    Texts routes;
    Texts excluded;
    Texts expected;
  };
  const Case cases[] = {
      {"whole IPv4 minus one /8",
       {"0.0.0.0/0"},
       {"10.0.0.0/8"},
       {"0.0.0.0/5", "8.0.0.0/7", "11.0.0.0/8", "12.0.0.0/6", "16.0.0.0/4", "32.0.0.0/3", "64.0.0.0/2", "128.0.0.0/1",
        "::/0"}},
      {"host bits are cleared", {"192.168.1.7/24", "::/0"}, {}, {"192.168.1.0/24", "::/0"}},
      {"adjacent routes merge", {"10.0.0.128/25", "10.0.0.0/25"}, {"::/0"}, {"10.0.0.0/24"}},
      {"covered route vanishes", {"10.1.0.0/16", "172.16.0.0/16"}, {"10.0.0.0/8", "::/0"}, {"172.16.0.0/16"}},
      {"unparsable entries are ignored",
       {"nonsense", "10.0.0.0", "10.0.0.0/33", "fe80::1%eth0/64", " 10.0.0.0 / 8 "},
       {"bogus/8", "::/0"},
       {"10.0.0.0/8"}},
      {"empty routes route everything but the exclusions",
       {},
       {"0.0.0.0/1", "::/1"},
       {"128.0.0.0/1", "8000::/1"}},
      {"IPv6 hole in the middle",
       {"0.0.0.0/0", "2001:db8::/32"},
       {"0.0.0.0/0", "2001:db8:8000::/33"},
       {"2001:db8::/33"}},
      {"exclusion overlapping both edges",
       {"10.0.0.0/24", "10.0.2.0/24", "::/0"},
       {"10.0.0.128/25", "10.0.1.0/24", "10.0.2.0/25", "::/0"},
       {"10.0.0.0/25", "10.0.2.128/25"}},
  };
  // All cases share one EXPECT, so the trace names the case that failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(subtractCidrs(c.routes, c.excluded), c.expected);
  }
}

// The last IPv6 address is all ones, so stepping one past a block's end would wrap. Removing it
// from the whole space must give 128 blocks, /1 through /128, with the last one ending just below
// it; the IPv4 check covers the same edge at the top of that family.
TEST(CidrTest, TopOfTheIpv6SpaceNeedsNoOverflow) {
  const auto got = subtractCidrs({"0.0.0.0/0"}, {"0.0.0.0/0", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff/128"});
  ASSERT_EQ(got.size(), 128u);
  EXPECT_EQ(got.front(), "::/1");
  EXPECT_EQ(got[1], "8000::/2");
  EXPECT_EQ(got.back(), "ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe/128");
  EXPECT_EQ(subtractCidrs({"255.255.255.255/32", "::/0"}, {"::/0"}), Texts{"255.255.255.255/32"});
}

// Host bits below the prefix are allowed, but leading zeros, a zone suffix, spaces, or a missing
// or out-of-range prefix all fail.
TEST(CidrTest, IsCidrAcceptsOnlyStrictBlocks) {
  struct Case {
    const char* text;
    bool expected;
  };
  const Case cases[] = {
      {"0.0.0.0/0", true},        {"::/0", true},           {"192.168.1.7/24", true}, {"fe80::/10", true},
      {"1.2.3.4/32", true},       {"::ffff:1.2.3.4/128", true},
      {"01.2.3.4/8", false},      {"1.2.3.4/33", false},    {"fe80::1%2/64", false},  {"1.2.3/8", false},
      {"1.2.3.4.5/8", false},     {"256.1.1.1/8", false},   {"1.2.3.4/08", false},    {"1.2.3.4", false},
      {"::/129", false},          {" ::1/128", false},      {"1.2.3.4/", false},      {"1.2.3.4/-1", false},
      {"gggg::/16", false},       {"1..3.4/8", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isCidr(c.text), c.expected);
  }
}

TEST(CidrTest, ExcludedRoutesAppendThePrivateRangesWhenBypassing) {
  EXPECT_EQ(TunExt::excludedRoutes({"1.1.1.1/32"}, false), Texts{"1.1.1.1/32"});
  const auto bypass = TunExt::excludedRoutes({"1.1.1.1/32"}, true);
  ASSERT_EQ(bypass.size(), 12u);
  EXPECT_EQ(bypass.front(), "1.1.1.1/32");
  EXPECT_EQ(bypass[1], "0.0.0.0/8");
  EXPECT_EQ(bypass.back(), "ff00::/8");
}

TEST(CidrTest, VpnRouteAddressRunsOnAWorkerOnlyWhenThereIsWork) {
  rt::TestLoop loop;
  auto none = TunExt::vpnRouteAddress({}, {}, false);
  EXPECT_TRUE(none.isCompleted());
  EXPECT_EQ(loop.poster()->activeWorkers(), 0);
  EXPECT_TRUE(none.get().empty());

  auto routes = TunExt::vpnRouteAddress({"100.64.0.0/10"}, {"100.64.0.0/11"}, true);
  ASSERT_TRUE(loop.runUntil([&] { return routes.isCompleted(); }));
  // The private ranges take all of fc00::/7, fe80::/10 and ff00::/8 out of IPv6.
  const auto& got = routes.get();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front(), "100.96.0.0/11");
  EXPECT_EQ(std::count(got.begin(), got.end(), "fc00::/7"), 0);
  EXPECT_EQ(got[1], "::/1");
}

}  // namespace
}  // namespace zorvik

/*
 * Checks the section records of a profile: DNS, tun, profile tun, sniffer, NTP, overrides and
 * proxy providers. Strict fromJson readers must throw FormatError on any wrong kind. The tolerant
 * readers keep the sound fields and log one warning per damaged path, which LogCapture collects
 * from the shared console. Round trips go through dumped text and must give equal records with
 * equal hashes. Further tests pin override key sets, how the app's tun override merges under a
 * profile's, and how provider and custom-proxy fields are derived.
 */
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

#include "app/common/print.h"
#include "app/models/dns.h"
#include "app/models/override_key.h"
#include "app/models/profile_overrides.h"
#include "app/models/proxy_provider.h"
#include "app/models/tun.h"

namespace zorvik {
namespace {

Json parse(const char* text) { return Json::parse(text); }

// Collects the warning lines written while it lives.
class LogCapture {
 public:
  // Replacing the console sink of commonPrint routes every printed line here until the destructor
  // clears it.
  LogCapture() {
    commonPrint().setConsole([this](std::string_view line) {
      // The lock keeps a sink call and a lines() call from touching lines_ at the same time.
      std::lock_guard lock(mutex_);
      std::string text(line);
      // Keep only the message after the console prefix.
      if (auto at = text.find("Discarded"); at != std::string::npos) text = text.substr(at);
      lines_.push_back(text);
    });
  }
  // Clearing the sink keeps the printer from calling into a destroyed capture.
  ~LogCapture() { commonPrint().setConsole(nullptr); }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

template <class T>
void expectRoundTrip(const T& value, const std::function<T(const Json&)>& read) {
  // Dumping to text and parsing again means the reader sees only what JSON text keeps. On failure
  // the record that was read back is printed.
  T back = read(Json::parse(value.toJson().dump()));
  EXPECT_EQ(back, value) << back.toString();
  EXPECT_EQ(back.hash(), value.hash());
}

TEST(SectionsTest, EmptyObjectsReadAsTheSharedDefaults) {
  Json empty = Json::object();
  EXPECT_EQ(Dns::fromJson(empty), defaultDns());
  EXPECT_EQ(Tun::fromJson(empty), defaultTun());
  EXPECT_EQ(ProfileTun::fromJson(empty), defaultProfileTun());
  EXPECT_EQ(Sniffer::fromJson(empty), defaultSniffer());
  EXPECT_EQ(Ntp::fromJson(empty), defaultNtp());
  EXPECT_EQ(ProfileOverrides::fromJson(empty), defaultProfileOverrides());
  EXPECT_EQ(defaultDns().defaultNameserver.size(), 4u);
  EXPECT_EQ(defaultDns().nameserver.size(), 2u);
  EXPECT_EQ(defaultTun().device, "Zorvik");
  EXPECT_EQ(defaultTun().stack, TunStack::mips);
  EXPECT_EQ(defaultProfileTun().dnsHijack, List<std::string>{"any:53"});
  // A null fallback-filter reads as the default filter, which has geoip on.
  EXPECT_TRUE(Dns::fromJson(parse(R"({"fallback-filter": null})")).fallbackFilter.geoip);
  EXPECT_EQ(ProfileOverrides::fromJson(empty).toJson().size(), 9u);
}

TEST(SectionsTest, WritingThenReadingGivesEqualRecordsWithEqualHashes) {
  Dns dns = copyWith(defaultDns(), [](Dns& d) {
    d.enable = true;
    d.enhancedMode = DnsMode::fakeIp;
    d.nameserver = {};
    d.nameserverPolicy = {{"geosite:cn", "a, b"}};
    d.fallbackFilter.geosite = {"gfw"};
  });
  expectRoundTrip<Dns>(dns, &Dns::fromJson);
  // An empty nameserver list is written as empty rather than replaced by the defaults.
  EXPECT_TRUE(dns.toJson()["nameserver"].empty());
  EXPECT_EQ(dns.toJson().size(), 27u);
  expectRoundTrip<Tun>(copyWith(defaultTun(), [](Tun& t) { t.routeAddress = {"10.0.0.0/8"}; }), &Tun::fromJson);
  expectRoundTrip<ProfileTun>(copyWith(defaultProfileTun(), [](ProfileTun& t) {
                                // ProfileTun keeps an empty congestion controller, and uid lists
                                // survive the round trip.
                                t.congestionController = "";
                                t.includeUid = {1000};
                              }),
                              &ProfileTun::fromJson);
  Sniffer sniffer = copyWith(defaultSniffer(), [](Sniffer& s) {
    s.sniff = {{"TLS", SnifferConfig{{"443"}, true}}, {"HTTP", SnifferConfig{{"80"}, std::nullopt}}};
  });
  expectRoundTrip<Sniffer>(sniffer, &Sniffer::fromJson);
  expectRoundTrip<Ntp>(copyWith(defaultNtp(), [](Ntp& n) { n.dialerProxy = "Proxy"; }), &Ntp::fromJson);
  ProfileOverrides overrides = copyWith(defaultProfileOverrides(), [&](ProfileOverrides& o) {
    o.dns = dns;
    o.dnsOverrideKeys = {DnsOverrideKey::nameserver, DnsOverrideKey::enable};
    o.sniffer = sniffer;
    o.proxyProviders = {{"sub", ProxyProviderOptions{{}, std::string("HK"), std::nullopt, {}, std::nullopt}}};
  });
  expectRoundTrip<ProfileOverrides>(overrides, &ProfileOverrides::fromJson);
  // Unknown keys are dropped on reading and are not written back.
  EXPECT_TRUE(Dns::fromJson(parse(R"({"unknown": 1})")).toJson().count("unknown") == 0);
}

TEST(SectionsTest, StrictReadersTruncateNumbersAndRefuseOtherKinds) {
  // Numbers are truncated, 250.7 to 250, and enhanced-mode names must match exactly.
  EXPECT_EQ(Dns::fromJson(parse(R"({"ipv6-timeout": 250.7})")).ipv6Timeout, 250);
  EXPECT_EQ(Dns::fromJson(parse(R"({"enhanced-mode": "fake-ip"})")).enhancedMode, DnsMode::fakeIp);
  EXPECT_EQ(Dns::fromJson(parse(R"({"enhanced-mode": "hosts"})")).enhancedMode, DnsMode::hosts);
  EXPECT_EQ(Ntp::fromJson(parse(R"({"port": 123.0, "dialer-proxy": null})")).port, 123);
  // Each text holds one wrong kind or spelling. A misspelt mode name or a single bad policy value
  // or list member rejects the whole read.
  const char* bad[] = {
      R"({"ipv6-timeout": "100"})",
      R"({"enhanced-mode": "Fake-IP"})",
      R"({"nameserver-policy": {"a": "1.1.1.1", "b": 2}})",
      R"({"default-nameserver": [1, 2]})",
      R"({"fallback-filter": []})",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(Dns::fromJson(parse(text)), FormatError);
  }
  EXPECT_THROW(Tun::fromJson(parse(R"({"congestion-controller": 3})")), FormatError);
  EXPECT_THROW(Tun::fromJson(parse(R"({"stack": "lwip"})")), FormatError);
  EXPECT_THROW(ProfileTun::fromJson(parse(R"({"include-uid": [1, "x"]})")), FormatError);
}

TEST(SectionsTest, TunClampsItsMtuButTheOverrideDoesNot) {
  struct Case {
    const char* json;
    std::int64_t tunMtu;
    std::int64_t overrideMtu;
  };
  // Tun maps an mtu of 0 or below to 9000, lifts small values to 1280 and caps large ones at
  // 65535, while ProfileTun keeps the raw number. Both truncate 1500.9 to 1500.
  const Case cases[] = {
      {R"({"mtu": 0})", 9000, 0},        {R"({"mtu": -5})", 9000, -5},
      {R"({"mtu": 100})", 1280, 100},    {R"({"mtu": 70000})", 65535, 70000},
      {R"({"mtu": 1500.9})", 1500, 1500}, {R"({"mtu": 1})", 1280, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(Tun::fromJson(parse(c.json)).mtu, c.tunMtu);
    EXPECT_EQ(ProfileTun::fromJson(parse(c.json)).mtu, c.overrideMtu);
  }
  // Tun turns an empty or null congestion controller into cubic, while ProfileTun keeps the empty
  // text.
  EXPECT_EQ(Tun::fromJson(parse(R"({"congestion-controller": ""})")).congestionController, "cubic");
  EXPECT_EQ(Tun::fromJson(parse(R"({"congestion-controller": null})")).congestionController, "cubic");
  EXPECT_EQ(ProfileTun::fromJson(parse(R"({"congestion-controller": ""})")).congestionController, "");
  EXPECT_TRUE(ProfileTun::fromJson(parse(R"({"dns-hijack": []})")).dnsHijack.empty());
  EXPECT_EQ(ProfileTun::fromJson(parse(R"({"include-uid": [1000, 2000.5]})")).includeUid,
            (List<std::int64_t>{1000, 2000}));
  Json core = copyWith(defaultTun(), [](Tun& t) { t.enable = true; }).coreJson();
  // The core form leaves out mtu, the controller and the other fields not shown here.
  EXPECT_EQ(core.dump(), R"({"enable":true,"device":"Zorvik","stack":"mips","auto-route":true})");
}

TEST(SectionsTest, SnifferPortsBecomeTextsAndUnsetFlagsAreNotWritten) {
  // Numeric ports become texts and ranges stay as written. An unset overrideDest is not written,
  // and a default sniffer writes an empty sniff map.
  auto config = SnifferConfig::fromJson(parse(R"({"ports": [443, "8000-9000"]})"));
  EXPECT_EQ(config.ports, (List<std::string>{"443", "8000-9000"}));
  EXPECT_EQ(config.toJson().dump(), R"({"ports":["443","8000-9000"]})");
  EXPECT_EQ(defaultSniffer().toJson()["sniff"], Json::object());
}

TEST(SectionsTest, TolerantReadersKeepWhatIsSoundAndLogTheRest) {
  struct Case {
    const char* name;
    std::function<std::string(const Json&)> read;
    const char* json;
    std::string expected;  // a check on the salvaged record
    std::string logged;    // the start of the warning line, "" for none
  };
  // Each case reads one damaged input and checks both the salvaged value and a single warning that
  // names the damaged path. Bad members of a policy map or uid list are dropped one by one. A bad
  // member of default-nameserver or dns-hijack discards the whole list in favour of its default.
  // Enumerations fall back to redirHost for DNS and mips for tun, and a null tun reads as defaults
  // with no warning.
  const Case cases[] = {
      {"scalar", [](const Json& j) { return std::to_string(Dns::safeDnsFromJson(j).ipv6Timeout); },
       R"({"ipv6-timeout": "100", "enable": true})", "100", "Discarded damaged dns config values ipv6-timeout: "},
      {"enumeration", [](const Json& j) { return std::string(enumName(Dns::safeDnsFromJson(j).enhancedMode)); },
       R"({"enhanced-mode": "FAKE"})", "redirHost", "Discarded damaged dns config values enhanced-mode: "},
      {"policy member",
       [](const Json& j) { return valueText(Dns::safeDnsFromJson(j).nameserverPolicy); },
       R"({"nameserver-policy": {"a": "1.1.1.1", "b": 2}})", "{a: 1.1.1.1}",
       "Discarded damaged dns config values nameserver-policy.b: "},
      {"whole list", [](const Json& j) { return valueText(Dns::safeDnsFromJson(j).defaultNameserver); },
       R"({"default-nameserver": [1, 2]})", valueText(defaultDns().defaultNameserver),
       "Discarded damaged dns config values default-nameserver: "},
      {"filter member", [](const Json& j) { return valueText(Dns::safeDnsFromJson(j).fallbackFilter.geosite); },
       R"({"fallback-filter": {"geoip": "yes", "geosite": ["cn"]}})", "[cn]",
       "Discarded damaged dns config values fallback-filter.geoip: "},
      {"tun stack", [](const Json& j) { return std::string(enumName(Tun::safeFormJson(j).stack)); },
       R"({"stack": "lwip"})", "mips", "Discarded damaged tun config values stack: "},
      {"no tun", [](const Json& j) { return Tun::safeFormJson(j).device; }, "null", "Zorvik", ""},
      {"uid entry", [](const Json& j) { return valueText(ProfileTun::safeFromJson(j).includeUid); },
       R"({"include-uid": [1, "x", 3]})", "[1, 3]", "Discarded damaged tun override values include-uid[1]: "},
      {"hijack list", [](const Json& j) { return valueText(ProfileTun::safeFromJson(j).dnsHijack); },
       R"({"dns-hijack": [5]})", "[any:53]", "Discarded damaged tun override values dns-hijack: "},
      {"sniff protocol", [](const Json& j) { return valueText(Sniffer::safeSnifferFromJson(j).sniff); },
       R"({"sniff": {"TLS": {"ports": 443}, "HTTP": {"ports": [80]}}})",
       "{HTTP: SnifferConfig(ports: [80], overrideDest: null)}",
       "Discarded damaged sniffer config values sniff.TLS: "},
      {"ntp", [](const Json& j) { return std::to_string(Ntp::safeNtpFromJson(j).port); }, R"({"port": true})",
       "123", "Discarded damaged ntp config values port: "},
      {"providers", [](const Json& j) { return valueText(ProfileOverrides::safeFromJson(j).proxyProviders); },
       R"({"proxy-providers": [], "ntp": {"enable": true}})", "{}",
       "Discarded damaged profile overrides values proxy-providers: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh capture, so it sees only its own warnings.
    LogCapture log;
    EXPECT_EQ(c.read(parse(c.json)), c.expected);
    auto lines = log.lines();
    if (c.logged.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      // rfind at position 0 checks that the line starts with the expected text, leaving the value
      // after the colon unchecked.
      EXPECT_EQ(lines[0].rfind(c.logged, 0), 0u) << lines[0];
    }
  }
  // The damaged provider list does not stop the ntp section from being read.
  EXPECT_TRUE(ProfileOverrides::safeFromJson(parse(R"({"proxy-providers": [], "ntp": {"enable": true}})")).ntp.enable);
}

TEST(SectionsTest, DebuggingTextsNameTheTypeAndFields) {
  // Only the start of each text is compared.
  EXPECT_EQ(defaultDns().fallbackFilter.toString().rfind("FallbackFilter(geoip: true, ", 0), 0u);
  EXPECT_EQ(defaultTun().toString().rfind("Tun(enable: false, device: Zorvik, stack: TunStack.mips", 0), 0u);
  EXPECT_EQ(defaultProfileTun().toString().rfind("ProfileTun(mtu: ", 0), 0u);
  EXPECT_EQ(SnifferConfig{}.toString(), "SnifferConfig(ports: [], overrideDest: null)");
  EXPECT_EQ(defaultNtp().toString().rfind("Ntp(enable: ", 0), 0u);
}

TEST(OverrideKeysTest, KeySetsReadKnownNamesOnceInOrder) {
  // Repeats, unknown names and non-texts are dropped, and the remaining keys keep the order in
  // which they first appear.
  auto dns = dnsOverrideKeysFromJson(parse(R"(["enable", "nameserver", "enable", "nope", 3])"));
  EXPECT_EQ(dns.items(), (std::vector<DnsOverrideKey>{DnsOverrideKey::enable, DnsOverrideKey::nameserver}));
  EXPECT_EQ(overrideKeysJson(dns).dump(), R"(["enable","nameserver"])");
  // Sniffer key names are case sensitive, so sniff.http is not a key.
  EXPECT_TRUE(snifferOverrideKeysFromJson(parse(R"(["sniff.http"])")).empty());
  EXPECT_EQ(snifferOverrideKeysFromJson(parse(R"(["sniff.HTTP"])")).items(),
            std::vector<SnifferOverrideKey>{SnifferOverrideKey::sniffHttp});
  // Dotted keys split into a parent and a field, while a top-level key has no parent and its field
  // is the whole name.
  EXPECT_EQ(overrideParent(DnsOverrideKey::fallbackFilterGeoip), "fallback-filter");
  EXPECT_EQ(overrideField(DnsOverrideKey::fallbackFilterGeoip), "geoip");
  EXPECT_FALSE(overrideParent(TunOverrideKey::mtu));
  EXPECT_EQ(overrideField(TunOverrideKey::mtu), "mtu");
  EXPECT_EQ(enumCount<DnsOverrideKey>(), 31u);
}

TEST(ProfileOverridesTest, AppTunOverrideLiesUnderTheProfilesOwn) {
  ProfileTun app = copyWith(defaultProfileTun(), [](ProfileTun& t) {
    t.mtu = 1400;
    t.strictRoute = true;
  });
  ProfileOverrides profile = copyWith(defaultProfileOverrides(), [](ProfileOverrides& o) {
    o.tun.mtu = 1500;
    o.tun.gso = true;
    o.tunOverrideKeys = {TunOverrideKey::mtu, TunOverrideKey::gso};
  });
  // Keys in both sets take the profile's value, as mtu 1500 shows. A key that only the app names
  // keeps the app value, and a profile-only key such as gso is added. The result has mtu,
  // strict-route and gso in that order.
  auto merged = profile.overAppTun(app, {TunOverrideKey::mtu, TunOverrideKey::strictRoute});
  EXPECT_EQ(merged.tun.mtu, 1500);
  EXPECT_TRUE(merged.tun.strictRoute);
  EXPECT_TRUE(merged.tun.gso);
  EXPECT_EQ(merged.tunOverrideKeys.items(),
            (std::vector<TunOverrideKey>{TunOverrideKey::mtu, TunOverrideKey::strictRoute, TunOverrideKey::gso}));
  // With no profile keys and no app keys, the result is the app tun unchanged with no keys.
  auto none = defaultProfileOverrides().overAppTun(app, {});
  EXPECT_EQ(none.tun, app);
  EXPECT_TRUE(none.tunOverrideKeys.empty());
}

TEST(ProfileOverridesTest, EnableQuestionsFollowTheKeysInForce) {
  const auto& d = defaultProfileOverrides();
  // By default custom DNS is on while NTP and sniffer are off.
  EXPECT_TRUE(d.customDnsEnabled());
  EXPECT_FALSE(d.customNtpEnabled());
  EXPECT_FALSE(d.customSnifferEnabled());
  auto listed = copyWith(d, [](ProfileOverrides& o) {
    o.dnsOverrideKeys = {DnsOverrideKey::enable};
    o.ntpOverrideKeys = {NtpOverrideKey::enable};
    o.snifferOverrideKeys = {SnifferOverrideKey::enable};
    o.sniffer.enable = true;
  });
  // Listing only enable turns DNS off and leaves NTP off, while the sniffer, whose enable was set
  // true here, reports on.
  EXPECT_FALSE(listed.customDnsEnabled());
  EXPECT_FALSE(listed.customNtpEnabled());
  EXPECT_TRUE(listed.customSnifferEnabled());
}

TEST(ProvidersTest, CoreFormLeavesOutWhatIsUnset) {
  struct Case {
    const char* name;
    const char* json;
    const char* definition;
  };
  // Empty texts and defaults are left out of the definition, yet an empty filter is written. A
  // health check with only an interval gains enable and a default URL, and memberLayout does not
  // reach the definition.
  const Case cases[] = {
      {"defaults", "{}", "{}"},
      {"empty texts", R"({"health-check": {"url": "", "expected-status": ""}})", "{}"},
      {"interval only", R"({"health-check": {"interval": 300}})",
       R"({"health-check":{"enable":true,"url":"https://www.gstatic.com/generate_204","interval":300}})"},
      {"empty filter", R"({"filter": ""})", R"({"filter":""})"},
      {"udp off", R"({"override": {"udp": false, "additional-prefix": ""}})", R"({"override":{"udp":false}})"},
      {"ip version", R"({"override": {"ip-version": "ipv4-prefer"}, "memberLayout": ["filter"]})",
       R"({"override":{"ip-version":"ipv4-prefer"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto options = ProxyProviderOptions::fromJson(parse(c.json));
    EXPECT_EQ(options.definition().dump(), c.definition);
    // Reading the written JSON back must give the same options.
    EXPECT_EQ(ProxyProviderOptions::fromJson(options.toJson()), options);
  }
  // Unknown ip-version names throw, and a proxy without a type throws.
  EXPECT_THROW(ProxyProviderOptions::fromJson(parse(R"({"override": {"ip-version": "v4"}})")), FormatError);
  EXPECT_THROW(Proxy::fromJson(parse(R"({"name": "a"})")), FormatError);
  // An unset now and provider-name are written as null.
  EXPECT_EQ(Proxy::fromJson(parse(R"({"name": "a", "type": "ss"})")).toJson().dump(),
            R"({"name":"a","type":"ss","now":null,"provider-name":null})");
}

TEST(ProvidersTest, CustomProxyDerivesItsFieldsFromTheDefinition) {
  // The text port "443" reads as 443, the uppercase PORT key is ignored, and a missing server
  // gives none.
  auto proxy = CustomProxy::fromDefinition(
      parse(R"({"name": "a", "type": "vmess", "port": "443", "PORT": 1, "ws-opts": {"Headers": {"host": "h"}}})"), 7);
  EXPECT_EQ(proxy.name(), "a");
  EXPECT_EQ(proxy.port(), 443);
  EXPECT_FALSE(proxy.server());
  // vmess lists cipher, alterId and uuid, with uuid as the only account key; ws-host is reached
  // through its path into ws-opts and Headers.
  EXPECT_EQ(proxy.fields(), (std::vector<ProxyField>{ProxyField::cipher, ProxyField::alterId, ProxyField::uuid}));
  EXPECT_EQ(proxy.accountKeys(), std::vector<ProxyField>{ProxyField::uuid});
  EXPECT_EQ(proxy.valueAt(proxyFieldPath(ProxyField::wsHost)), Json("h"));
  EXPECT_EQ(proxyFieldKind(ProxyField::obfsSecret), ProxyFieldKind::secret);
  EXPECT_EQ(proxyFieldPath(ProxyField::obfsSecret)[0], "obfs");
  // Type names must match exactly, so VMess yields no fields, and a fractional port gives none.
  // toJson keeps the definition as given.
  auto upper = CustomProxy::fromDefinition(parse(R"({"type": "VMess", "PORT": 1, "port": 80.5})"), 8);
  EXPECT_TRUE(upper.fields().empty());
  EXPECT_FALSE(upper.port());
  EXPECT_EQ(upper.toJson().dump(), R"({"id":8,"definition":{"type":"VMess","PORT":1,"port":80.5},"order":null,"emptyOptions":[]})");
  EXPECT_EQ((ProxyDialer{1, 2, "x"}.toString()), "ProxyDialer(profileId: 1, proxyId: 2, target: x)");
}

TEST(ProvidersTest, CustomExitsAreCollectedOnceInFirstSeenOrder) {
  struct FakeRule {
    bool customExit;
    std::optional<std::string> ruleTarget;
  };
  // Repeats, rules without a custom exit and rules without a target are skipped, and the rest keep
  // first-seen order.
  std::vector<FakeRule> rules{{true, "A"}, {true, "B"}, {true, "A"}, {false, "C"}, {true, std::nullopt}};
  EXPECT_EQ(customExitsOf(rules), (std::vector<std::string>{"A", "B"}));
}

}  // namespace
}  // namespace zorvik

/*
 * Checks the override fragments and the stored patch layer. One group covers how DNS, sniffer, NTP
 * and tun records become JSON or YAML fragments for a set of override keys. Others cover how YAML
 * edits are applied back and name the keys they touched, and how fragments merge into existing
 * sections. The rest cover how a stored layer is read, including legacy forms, repaired values,
 * key sets and controller secrets. Most tests compare exact dumped JSON text, so key order is part
 * of what they pin.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "app/common/argument_error.h"
#include "app/common/yaml.h"
#include "app/models/override_fragment.h"
#include "app/models/patch_clash_config.h"

namespace zorvik {
namespace {

Json parse(const char* text) { return Json::parse(text); }

std::string keysText(const Json& list) { return list.dump(); }

TEST(FragmentTest, FragmentsListKeysInDeclarationOrderNestedUnderTheirParent) {
  // Policy texts are split on commas and semicolons into lists, with empty pieces dropped, as m3
  // and m4 show. A text with no separator, like m2 or m5, stays a plain string with its spaces.
  Dns dns = copyWith(defaultDns(), [](Dns& d) {
    d.nameserverPolicy = {{"m1", "a, b"}, {"m2", "c"}, {"m3", "a,,b"}, {"m4", "a;b"}, {"m5", " a"}};
  });
  // The keys are passed in reverse order, yet enable comes out first and geoip sits under its
  // fallback-filter parent.
  EXPECT_EQ(overrideJson(dns, {DnsOverrideKey::fallbackFilterGeoip, DnsOverrideKey::enable}).dump(),
            R"({"enable":false,"fallback-filter":{"geoip":true}})");
  EXPECT_EQ(overrideJson(dns, {DnsOverrideKey::nameserverPolicy}).dump(),
            R"({"nameserver-policy":{"m1":["a","b"],"m2":"c","m3":["a","b"],"m4":["a","b"],"m5":" a"}})");
  // An empty key set yields an empty object, and its YAML form equals what the writer makes of an
  // empty object.
  EXPECT_EQ(overrideJson(defaultNtp(), {}), Json::object());
  EXPECT_EQ(overrideYaml(defaultNtp(), {}), yaml().writeYaml(Json::object()));
  Sniffer sniffer = copyWith(defaultSniffer(), [](Sniffer& s) { s.sniff = {{"TLS", SnifferConfig{{"443"}, {}}}}; });
  // QUIC is written with empty ports even though the record holds only TLS.
  EXPECT_EQ(overrideJson(sniffer, {SnifferOverrideKey::sniffQuic, SnifferOverrideKey::sniffTls}).dump(),
            R"({"sniff":{"TLS":{"ports":["443"]},"QUIC":{"ports":[]}}})");
  EXPECT_EQ(overrideJson(defaultProfileTun(), {TunOverrideKey::gso, TunOverrideKey::mtu}).dump(),
            R"({"mtu":9000,"gso":false})");
}

TEST(FragmentTest, AppliedYamlSetsValuesAndNamesTheKeysItSet) {
  // The nested and the dotted spelling of the same key must give equal records and equal key
  // lists.
  auto nested = applyOverrideYaml(defaultDns(), "fallback-filter:\n  geoip: false\n");
  EXPECT_FALSE(nested.record.fallbackFilter.geoip);
  EXPECT_EQ(nested.keys.items(), std::vector<DnsOverrideKey>{DnsOverrideKey::fallbackFilterGeoip});
  auto dotted = applyOverrideYaml(defaultDns(), "fallback-filter.geoip: false\n");
  EXPECT_EQ(dotted.record, nested.record);
  EXPECT_EQ(dotted.keys, nested.keys);

  // A YAML list under a policy entry is stored as one text joined with ", ".
  auto policy = applyOverrideYaml(defaultDns(), "nameserver-policy:\n  geosite:cn: [1.1.1.1, 8.8.8.8]\n");
  EXPECT_EQ(*policy.record.nameserverPolicy.find("geosite:cn"), "1.1.1.1, 8.8.8.8");
  // Entries not named keep their split form's original text.
  Dns withPolicy = copyWith(defaultDns(), [](Dns& d) { d.nameserverPolicy = {{"a", "x, y"}}; });
  EXPECT_EQ(*applyOverrideYaml(withPolicy, "enable: true").record.nameserverPolicy.find("a"), "x, y");

  // The lowercase protocol name in the YAML maps to the HTTP key and entry, and the numeric ports
  // become texts.
  auto sniff = applyOverrideYaml(defaultSniffer(), "sniff:\n  http:\n    ports: [80, 8080]\n");
  EXPECT_EQ(sniff.keys.items(), std::vector<SnifferOverrideKey>{SnifferOverrideKey::sniffHttp});
  EXPECT_EQ(sniff.record.sniff.find("HTTP")->ports, (List<std::string>{"80", "8080"}));

  // Empty YAML leaves the record unchanged and reports no keys.
  auto empty = applyOverrideYaml(defaultNtp(), "");
  EXPECT_EQ(empty.record, defaultNtp());
  EXPECT_TRUE(empty.keys.empty());
}

TEST(FragmentTest, AppliedYamlFailsWithMessagesToShow) {
  struct Case {
    const char* name;
    std::function<void()> apply;
    const char* message;
  };
  const Case cases[] = {
      {"not a map", [] { applyOverrideYaml(defaultNtp(), "- a\n- b\n"); }, "The override must be a map of NTP keys"},
      {"unknown", [] { applyOverrideYaml(defaultNtp(), "servers: x\n"); }, "Unknown NTP key: servers"},
      {"dns scalar", [] { applyOverrideYaml(defaultDns(), "42"); }, "The override must be a map of DNS keys"},
      {"unknown dns", [] { applyOverrideYaml(defaultDns(), "fallback-filter:\n  geo: 1\n"); },
       "Unknown DNS key: fallback-filter.geo"},
      {"sniff list", [] { applyOverrideYaml(defaultSniffer(), "sniff: [HTTP]\n"); }, "sniff must be a map"},
      {"unknown sniffer", [] { applyOverrideYaml(defaultSniffer(), "sniff:\n  ssh: {}\n"); },
       "Unknown sniffer key: sniff.SSH"},
  };
  // Each case must throw a FormatError whose text matches exactly. A call that returns instead
  // records a failure rather than passing silently.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.apply();
      ADD_FAILURE() << "no failure";
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // A value of the wrong kind for a known key also throws FormatError, while malformed YAML
  // surfaces as YamlException, which is a separate type.
  EXPECT_THROW(applyOverrideYaml(defaultDns(), "ipv6-timeout: soon\n"), FormatError);
  EXPECT_THROW(applyOverrideYaml(defaultDns(), "a: [b\n"), YamlException);
}

TEST(FragmentTest, MergesCombineFilterAndSniffSettingsOneLevelDeeper) {
  // fallback-filter is merged key by key, so the fragment's geoip replaces the old value while
  // geosite survives. Top-level keys such as ipv6 are added.
  Json dns = parse(R"({"enable": true, "fallback-filter": {"geoip": true, "geosite": ["gfw"]}})");
  EXPECT_EQ(mergeDnsOverride(dns, parse(R"({"fallback-filter": {"geoip": false}, "ipv6": false})")).dump(),
            R"({"enable":true,"fallback-filter":{"geoip":false,"geosite":["gfw"]},"ipv6":false})");

  Json sniffer = parse(R"({"sniff": {"http": {"ports": [80]}, "TLS": {}}})");
  Json fragment = parse(R"({"sniff": {"HTTP": {"ports": ["81"]}, "TLS": {"ports": ["443"]}, "QUIC": {}}})");
  // Each protocol in the fragment replaces the stored one, and the base's lowercase http entry
  // does not remain beside the fragment's HTTP, so the result equals the fragment's sniff.
  EXPECT_EQ(mergeSnifferOverride(sniffer, fragment)["sniff"], fragment["sniff"]);

  // A legacy layer keeps its sniffing and port-whitelist keys. Its tls entry becomes a TLS sniff
  // whose ports are the whitelist numbers as stored, and the fragment supplies HTTP.
  Json legacy = parse(R"({"sniffing": ["tls", "http"], "port-whitelist": [443]})");
  Json merged = mergeSnifferOverride(legacy, parse(R"({"sniff": {"HTTP": {"ports": ["80"]}}})"));
  EXPECT_EQ(merged.dump(),
            R"({"sniffing":["tls","http"],"port-whitelist":[443],"sniff":{"TLS":{"ports":[443]},"HTTP":{"ports":["80"]}}})");
}

TEST(FragmentTest, SniffSettingsOfOneProtocol) {
  Sniffer sniffer = copyWith(defaultSniffer(), [](Sniffer& s) {
    s.sniff = {{"HTTP", SnifferConfig{{"80"}, {}}}, {"TLS", SnifferConfig{{"443"}, {}}}};
  });
  // A protocol absent from the record reads as a config with empty ports.
  EXPECT_TRUE(sniffOf(sniffer, SnifferOverrideKey::sniffQuic).ports.empty());
  // Adding a protocol appends it at the end, while replacing an existing one keeps its position,
  // so HTTP stays first.
  auto added = withSniff(sniffer, SnifferOverrideKey::sniffQuic, SnifferConfig{{"443"}, true});
  EXPECT_EQ(added.sniff.entries().back().first, "QUIC");
  auto replaced = withSniff(sniffer, SnifferOverrideKey::sniffHttp, SnifferConfig{{"8080"}, {}});
  EXPECT_EQ(replaced.sniff.entries().front().first, "HTTP");
  EXPECT_EQ(sniffOf(replaced, SnifferOverrideKey::sniffHttp).ports, List<std::string>{"8080"});
}

TEST(PatchTest, EmptyLayerIsTheDefaultAndRoundTrips) {
  PatchClashConfig defaults;
  auto read = PatchClashConfig::fromJson(Json::object());
  // A stored layer without general keys gains the legacy four.
  EXPECT_EQ(overrideKeysJson(read.generalOverrideKeys).dump(),
            R"(["unified-delay","tcp-concurrent","ipv6","geodata-loader"])");
  // Once those four are cleared, the read layer equals a default-constructed one, so the default
  // itself holds no general keys.
  EXPECT_EQ(copyWith(read, [](PatchClashConfig& p) { p.generalOverrideKeys = {}; }), defaults);
  PatchClashConfig changed = copyWith(defaults, [](PatchClashConfig& p) {
    p.mode = Mode::global;
    p.secret = "s3cret";
    p.globalUa = "ua";
    p.hosts = {{"a", "1.1.1.1"}};
    p.mitm.captureEntries = 5;
    p.geoXUrl = {{GeoResource::GEOIP, "x"}};
  });
  Json written = changed.toJson();
  // The count pins how many top-level keys toJson writes, so adding or removing a field must
  // update it.
  EXPECT_EQ(written.size(), 34u);
  // Going through dump and parse lets the reader see only what survives as JSON text, and equal
  // records must also hash equally.
  auto back = PatchClashConfig::fromJson(Json::parse(written.dump()));
  EXPECT_EQ(back, changed);
  EXPECT_EQ(back.hash(), changed.hash());
  // The secret is written neither to the debugging text, which shows it as ***, nor to the JSON. A
  // secret present in stored JSON is still read.
  EXPECT_EQ(changed.toString().find("s3cret"), std::string::npos);
  EXPECT_EQ(written.dump().find("s3cret"), std::string::npos);
  EXPECT_EQ(PatchClashConfig::fromJson(parse(R"({"secret": "plain"})")).secret, "plain");
  EXPECT_NE(changed.toString().find("secret: ***"), std::string::npos);
}

TEST(PatchTest, LegacyLayersReadIntoTheDocumentedKeySets) {
  struct Case {
    const char* name;
    const char* json;
    const char* dnsKeys;
    const char* tunKeys;
    const char* generalKeys;
  };
  // This is the general key list that a layer without general-override-keys receives, and most
  // cases share it.
  const char* four = R"(["unified-delay","tcp-concurrent","ipv6","geodata-loader"])";
  // A dns section with no key list reads as if every listed DNS key were set, while an explicit
  // null list or no dns section gives none. Legacy tun keys come from the fields given. The case
  // whose mtu and controller equal the defaults and whose strict-route is a text yields none. Only
  // a test-url other than the default adds test-url. A stored general list drops unknown names,
  // non-texts and repeats.
  const Case cases[] = {
      {"dns without keys", R"({"dns": {}})",
       R"(["enable","listen","use-hosts","use-system-hosts","ipv6","respect-rules","prefer-h3","enhanced-mode","fake-ip-range","fake-ip-filter","default-nameserver","nameserver-policy","nameserver","fallback","proxy-server-nameserver","fallback-filter.geoip","fallback-filter.geoip-code","fallback-filter.geosite","fallback-filter.ipcidr","fallback-filter.domain"])",
       "[]", four},
      {"null dns keys", R"({"dns": {}, "dns-override-keys": null})", "[]", "[]", four},
      {"no dns", "{}", "[]", "[]", four},
      {"legacy tun", R"({"tun": {"mtu": 1500, "strict-route": true, "route-address": ["0.0.0.0/1"]}})", "[]",
       R"(["mtu","strict-route","route-address"])", four},
      {"legacy tun at defaults",
       R"({"tun": {"mtu": 9000, "congestion-controller": "cubic", "strict-route": "true"}})", "[]", "[]", four},
      {"default test url", R"({"test-url": "https://www.gstatic.com/generate_204"})", "[]", "[]", four},
      {"other test url", R"({"test-url": "https://example.com/"})", "[]", "[]",
       R"(["unified-delay","tcp-concurrent","ipv6","geodata-loader","test-url"])"},
      {"general keys", R"({"general-override-keys": ["ipv6", "nope", 4, "ipv6"]})", "[]", "[]", R"(["ipv6"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto patch = PatchClashConfig::fromJson(parse(c.json));
    EXPECT_EQ(keysText(overrideKeysJson(patch.dnsOverrideKeys)), c.dnsKeys);
    EXPECT_EQ(keysText(overrideKeysJson(patch.tunOverrideKeys)), c.tunKeys);
    EXPECT_EQ(keysText(overrideKeysJson(patch.generalOverrideKeys)), c.generalKeys);
  }
  // A legacy tun fills both the override, where unnamed fields take the override defaults, and the
  // tun section itself.
  auto legacy = PatchClashConfig::fromJson(parse(R"({"tun": {"mtu": 1500, "strict-route": true, "route-address": ["0.0.0.0/1"]}})"));
  EXPECT_EQ(legacy.tunOverride.mtu, 1500);
  EXPECT_TRUE(legacy.tunOverride.strictRoute);
  EXPECT_EQ(legacy.tunOverride.udpTimeout, 300);
  EXPECT_EQ(legacy.tunOverride.dnsHijack, List<std::string>{"any:53"});
  EXPECT_EQ(legacy.tun.mtu, 1500);
}

TEST(PatchTest, MixedPortFallsBackToTheDefaultAndIsReported) {
  struct Case {
    const char* value;
    std::int64_t port;
    bool unusable;
  };
  // Whole-number floats are accepted. Fractions, values outside 1 to 65535, texts and booleans
  // fall back to 7890 and are reported, while null falls back without a report.
  const Case cases[] = {
      {"7890.0", 7890, false}, {"8080.5", 7890, true}, {"0", 7890, true},      {"-1", 7890, true},
      {"65536", 7890, true},   {"\"7890\"", 7890, true}, {"true", 7890, true}, {"65535", 65535, false},
      {"1", 1, false},         {"null", 7890, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Json stored = Json::object();
    stored["mixed-port"] = Json::parse(c.value);
    EXPECT_EQ(PatchClashConfig::fromJson(stored).mixedPort, c.port);
    auto reported = unusableMixedPort(stored);
    EXPECT_EQ(reported.has_value(), c.unusable);
    // The report carries the stored value unchanged.
    if (reported) EXPECT_EQ(*reported, stored["mixed-port"]);
  }
  // A layer that is not an object reports nothing.
  EXPECT_FALSE(unusableMixedPort(Json::array()));
}

TEST(PatchTest, StrictFieldsFailAndForgivingOnesDoNot) {
  // Enumerations such as mode are case sensitive and wrong kinds throw. An unknown geox-url key
  // throws ArgumentError rather than FormatError.
  EXPECT_THROW(PatchClashConfig::fromJson(parse(R"({"mode": "Rule"})")), FormatError);
  EXPECT_THROW(PatchClashConfig::fromJson(parse(R"({"allow-lan": "yes"})")), FormatError);
  EXPECT_THROW(PatchClashConfig::fromJson(parse(R"({"hosts": {"a": 1}})")), FormatError);
  EXPECT_THROW(PatchClashConfig::fromJson(parse(R"({"geox-url": {"geo": "x"}})")), ArgumentError);
  EXPECT_THROW(PatchClashConfig::fromJson(parse(R"({"mitm": {"hostname": [1]}})")), FormatError);
  // find-process-mode and interface-name-mode instead fall back to strict and clear when the name
  // is unknown.
  EXPECT_EQ(PatchClashConfig::fromJson(parse(R"({"find-process-mode": "sometimes"})")).findProcessMode,
            FindProcessMode::strict);
  EXPECT_EQ(PatchClashConfig::fromJson(parse(R"({"interface-name-mode": "x"})")).interfaceNameMode,
            InterfaceNameMode::clear);
  // geo-ip is accepted as a spelling and written back as geoip.
  auto geo = PatchClashConfig::fromJson(parse(R"({"geox-url": {"geo-ip": "u"}})"));
  EXPECT_EQ(geo.geoXUrl.size(), 1u);
  EXPECT_EQ(geo.toJson()["geox-url"].dump(), R"({"geoip":"u"})");
  // Damaged dns and tun sections inside a layer do not throw; the bad fields take their defaults,
  // ipv6 true and stack mips.
  auto damaged = PatchClashConfig::fromJson(parse(R"({"dns": {"ipv6": 3}, "tun": {"stack": 1}})"));
  EXPECT_TRUE(damaged.dns.ipv6);
  EXPECT_EQ(damaged.tun.stack, TunStack::mips);
}

TEST(PatchTest, GeneralOverridesAndUpdatesCarryOnlyTheKeysInForce) {
  PatchClashConfig patch;
  // test-url alone contributes nothing to the general override JSON.
  patch.generalOverrideKeys = {GeneralOverrideKey::testUrl};
  EXPECT_EQ(patch.generalOverrideJson(), Json::object());
  patch.generalOverrideKeys = {GeneralOverrideKey::geodataLoader, GeneralOverrideKey::ipv6};
  // The output follows a set order, ipv6 before geodata-loader, whatever order the key set has.
  EXPECT_EQ(patch.generalOverrideJson().dump(), R"({"ipv6":true,"geodata-loader":"memconservative"})");

  patch.generalOverrideKeys = {};
  // Without keys the update flags are false, and the credential passed in does not appear in the
  // debugging text.
  auto none = patch.toUpdateParams({"u:p"});
  EXPECT_FALSE(none.ipv6);
  EXPECT_FALSE(none.tcpConcurrent);
  EXPECT_FALSE(none.unifiedDelay);
  EXPECT_EQ(none.toString().find("u:p"), std::string::npos);
  patch.generalOverrideKeys = {GeneralOverrideKey::tcpConcurrent};
  EXPECT_EQ(patch.toUpdateParams({}).tcpConcurrent, true);
}

TEST(PatchTest, SetupOnlyIgnoresWhatAnUpdateDelivers) {
  PatchClashConfig base;
  base.socksPort = 1080;
  // Every field changed here is one that an update delivers, so the setup-only views must stay
  // equal, while socksPort survives into them.
  PatchClashConfig running = copyWith(base, [](PatchClashConfig& p) {
    p.tun.enable = true;
    p.mode = Mode::global;
    p.mixedPort = 7891;
    p.externalController = ExternalControllerStatus::open;
    p.secret = "abc";
    p.mitm.capture = true;
  });
  EXPECT_EQ(running.setupOnly(), base.setupOnly());
  EXPECT_EQ(running.setupOnly().socksPort, 1080);
}

TEST(PatchTest, ControllerSecretIsMadeOnlyWhenNeeded) {
  PatchClashConfig open;
  open.externalController = ExternalControllerStatus::open;
  // With the controller open and no secret, each call makes a fresh 32-character alphanumeric
  // secret, so two calls differ. A layer that already has one comes back unchanged.
  auto first = open.ensureControllerSecret();
  auto second = open.ensureControllerSecret();
  ASSERT_EQ(first.secret.size(), 32u);
  for (char c : first.secret) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
  EXPECT_NE(first.secret, second.secret);
  EXPECT_EQ(first.ensureControllerSecret(), first);

  PatchClashConfig closed = copyWith(PatchClashConfig{}, [](PatchClashConfig& p) { p.secret = "left"; });
  // A closed controller gets its secret cleared, and a default layer is returned as it is.
  EXPECT_EQ(closed.ensureControllerSecret().secret, "");
  EXPECT_EQ(PatchClashConfig{}.ensureControllerSecret(), PatchClashConfig{});
}

TEST(PatchTest, MitmCoreSectionFollowsTheDecryptionSwitches) {
  Json rules = parse(R"({"hostname": ["a.com"], "url-rewrite": []})");
  Mitm mitm;
  mitm.decryptUntrusted = true;
  mitm.trustedFingerprint = "ff";
  // With decryptUntrusted set, decrypt-tls is on, yet ca-fingerprint is written empty even though
  // a fingerprint is set.
  Json core = mitm.coreJson(rules, false);
  EXPECT_EQ(core["decrypt-tls"], true);
  EXPECT_EQ(core["ca-fingerprint"], "");
  EXPECT_EQ(core.begin().key(), "enable");
  // A default Mitm turns decryption off, and with the second argument true, h2 is written as true.
  Json plain = Mitm{}.coreJson(rules, true);
  EXPECT_EQ(plain["decrypt-tls"], false);
  EXPECT_EQ(plain["ca-fingerprint"], "");
  EXPECT_EQ(plain["h2"], true);
  Mitm bounded;
  bounded.captureEntries = 500;
  Json limits = bounded.coreJson(rules, false)["limits"];
  // capture-entries is the sixth key of limits, so advancing five from the start reaches it.
  auto it = limits.begin();
  std::advance(it, 5);
  EXPECT_EQ(it.key(), "capture-entries");
  EXPECT_EQ(*it, 500);
  std::vector<std::string> keys;
  // The whole key order of the core section is pinned, with enable first and limits last.
  for (auto entry = core.begin(); entry != core.end(); ++entry) keys.push_back(entry.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"enable", "skip-server-cert-verify", "auto-quic-block", "h2", "hostname",
                                            "url-rewrite", "decrypt-tls", "ca-fingerprint", "limits"}));
}

}  // namespace
}  // namespace zorvik

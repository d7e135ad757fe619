/*
 * Reads, writes and reshapes the app-wide patch layer of the core configuration.
 * PatchClashConfig::fromJson first passes the stored JSON through three migration steps that add
 * override key lists an older layer lacks, then readFields reads each field through the section
 * readers, failing on a value of the wrong kind. toJson writes every field back under its stored
 * name. The other methods derive views from one value: the general keys in force, the parameters
 * for a running core, a setup-only copy, and a copy whose secret matches the controller state.
 */
#include "app/models/patch_clash_config.h"

#include <cmath>

#include "app/models/dav.h"
#include "app/common/text.h"
#include "app/models/internal/section_read.h"
#include "app/models/tolerant_decode.h"

namespace zorvik {

using namespace section;

// Built once on first call and returned by reference, so every caller and every
// default-constructed PatchClashConfig share one string.
const std::string& defaultTestUrl() {
  static const std::string url = "https://www.gstatic.com/generate_204";
  return url;
}

const Map<GeoResource, std::string>& defaultGeoXUrl() {
  // Project-owned mirror of the public geo data releases.
  static const std::string base = "https://github.com/zorvik-app/geodata/releases/latest/download/";
  static const Map<GeoResource, std::string> urls{
      {GeoResource::MMDB, base + "geoip.metadb"},
      {GeoResource::ASN, base + "GeoLite2-ASN.mmdb"},
      {GeoResource::GEOIP, base + "geoip.dat"},
      {GeoResource::GEOSITE, base + "geosite.dat"},
  };
  return urls;
}

// Each entry is keyed by the resource's wire name; this is the form toJson stores and
// toUpdateParams hands to the core.
Json geoXUrlRaw(const Map<GeoResource, std::string>& urls) {
  Json out = Json::object();
  for (const auto& [resource, url] : urls) out[std::string(enumWireName(resource))] = url;
  return out;
}

// Each missing flag falls back to its field's initializer value, so an empty object reads as a
// default Mitm; autoQuicBlock is the one flag whose default is true.
Mitm Mitm::fromJson(const Json& json) {
  Mitm m;
  m.enable = readBool(json, "enable", false);
  m.hostname = readTextList(json, "hostname", {});
  m.skipServerCertVerify = readBool(json, "skip-server-cert-verify", false);
  m.autoQuicBlock = readBool(json, "auto-quic-block", true);
  m.h2 = readBool(json, "h2", false);
  m.decryptUntrusted = readBool(json, "decrypt-untrusted", false);
  m.trustedFingerprint = readOptionalText(json, "trusted-fingerprint");
  m.capture = readBool(json, "capture", false);
  m.captureEntries = readOptionalInt(json, "capture-entries");
  return m;
}

Json Mitm::toJson() const {
  Json out = Json::object();
  out["enable"] = enable;
  out["hostname"] = textListJson(hostname);
  out["skip-server-cert-verify"] = skipServerCertVerify;
  out["auto-quic-block"] = autoQuicBlock;
  out["h2"] = h2;
  out["decrypt-untrusted"] = decryptUntrusted;
  out["trusted-fingerprint"] = optionalJson(trustedFingerprint);
  out["capture"] = capture;
  out["capture-entries"] = optionalJson(captureEntries);
  return out;
}

// Leaves out hostname and capture; hostname reaches the core only through rules, which the caller
// builds.
Json Mitm::coreJson(const Json& rules, bool rulesH2) const {
  Json out = Json::object();
  out["enable"] = enable;
  out["skip-server-cert-verify"] = skipServerCertVerify;
  out["auto-quic-block"] = autoQuicBlock;
  out["h2"] = h2 || rulesH2;
  // Rule entries are copied after the four flags, so a rule key with the same name replaces a flag
  // written above; a rules value that is not an object adds nothing.
  if (rules.is_object()) {
    for (auto it = rules.begin(); it != rules.end(); ++it) out[it.key()] = *it;
  }
  out["decrypt-tls"] = decryptUntrusted || trustedFingerprint.has_value();
  // Written after the rules, so no rule can replace it. decryptUntrusted true with fingerprint
  // "AB" gives decrypt-tls true and an empty ca-fingerprint; decryptUntrusted false with "AB"
  // gives true and "AB"; neither gives false and "".
  out["ca-fingerprint"] = decryptUntrusted ? "" : trustedFingerprint.value_or("");
  Json limits = Json::object();
  limits["max-body-size"] = 4194304;
  limits["body-buffer"] = 33554432;
  limits["certificate-cache"] = 1024;
  limits["script-concurrency"] = 4;
  limits["script-memory"] = 268435456;
  // This is the only limit taken from the record, and it is 2000 when captureEntries is unset.
  limits["capture-entries"] = captureEntries.value_or(2000);
  limits["capture-bytes"] = 67108864;
  out["limits"] = std::move(limits);
  return out;
}

namespace {

const char* const kLegacyDnsKeys[] = {
    "enable", "listen", "use-hosts", "use-system-hosts", "ipv6", "respect-rules", "prefer-h3",
    "enhanced-mode", "fake-ip-range", "fake-ip-filter", "default-nameserver", "nameserver-policy",
    "nameserver", "fallback", "proxy-server-nameserver", "fallback-filter.geoip", "fallback-filter.geoip-code",
    "fallback-filter.geosite", "fallback-filter.ipcidr", "fallback-filter.domain"};

// Adds the legacy list only when the layer has a "dns" section and no key list of its own;
// otherwise the input comes back as is, so a layer written by toJson, which always stores the
// list, is left alone.
Json withLegacyDnsOverrideKeys(const Json& map) {
  if (!map.is_object() || map.contains("dns-override-keys") || !map.contains("dns")) return map;
  Json copy = map;
  Json keys = Json::array();
  for (const char* key : kLegacyDnsKeys) keys.push_back(key);
  copy["dns-override-keys"] = std::move(keys);
  return copy;
}

// For a layer with a "tun" object but no TUN key list, builds an app-wide TUN override from five
// of the client's TUN settings. Only those that differ from the defaults compared below are put in
// force, and any stored "tun-override" is replaced.
Json withLegacyTunOverride(const Json& map) {
  if (!map.is_object() || map.contains("tun-override-keys")) return map;
  auto it = map.find("tun");
  if (it == map.end() || !it->is_object()) return map;
  Tun tun = Tun::safeFormJson(*it);
  auto strict = it->find("strict-route");
  // Read from the raw JSON; only a stored boolean true counts, so a missing or non-boolean value
  // gives false.
  bool strictRoute = strict != it->end() && strict->is_boolean() && strict->get<bool>();

  ProfileTun legacy;
  legacy.mtu = tun.mtu;
  legacy.congestionController = tun.congestionController;
  legacy.strictRoute = strictRoute;
  legacy.routeAddress = tun.routeAddress;
  legacy.routeExcludeAddress = tun.routeExcludeAddress;

  Json keys = Json::array();
  // Example: an mtu of 1500 puts "mtu" in force, while 9000 leaves it out.
  if (legacy.mtu != 9000) keys.push_back("mtu");
  if (legacy.congestionController != "cubic") keys.push_back("congestion-controller");
  if (legacy.strictRoute) keys.push_back("strict-route");
  if (!legacy.routeAddress.empty()) keys.push_back("route-address");
  if (!legacy.routeExcludeAddress.empty()) keys.push_back("route-exclude-address");
  Json copy = map;
  copy["tun-override"] = legacy.toJson();
  copy["tun-override-keys"] = std::move(keys);
  return copy;
}

Json withLegacyGeneralOverrideKeys(const Json& map) {
  if (!map.is_object() || map.contains("general-override-keys")) return map;
  Json keys = Json::array({"unified-delay", "tcp-concurrent", "ipv6", "geodata-loader"});
  auto url = map.find("test-url");
  // An absent, null or default test URL is left out. Another URL, or any stored value that is not
  // a string, puts "test-url" in force.
  if (url != map.end() && !url->is_null() && !(url->is_string() && url->get<std::string>() == defaultTestUrl())) {
    keys.push_back("test-url");
  }
  Json copy = map;
  copy["general-override-keys"] = std::move(keys);
  return copy;
}

// Anything that is not a whole number from 1 to 65535 gives 7890. 8080 and 8080.0 give 8080, while
// 80.5, 0, 70000 and an absent value each give 7890.
std::int64_t mixedPortFromJson(const Json* value) {
  Number number;
  if (!value || !jsonNumber(*value, number)) return 7890;
  double d = number.toDouble();
  if (number.isDouble() && d != std::trunc(d)) return 7890;
  std::int64_t port = number.toInt();
  return port >= 1 && port <= 65535 ? port : 7890;
}

// A stored map replaces the defaults whole, so a resource it omits gets no URL rather than its
// default; a value that is not text fails the read.
Map<GeoResource, std::string> geoXUrlFromJson(const Json& json) {
  const Json* value = readObject(json, "geox-url");
  if (!value) return defaultGeoXUrl();
  std::vector<std::pair<GeoResource, std::string>> entries;
  for (auto it = value->begin(); it != value->end(); ++it) {
    GeoResource resource = geoResourceFromJson(it.key());
    if (!it->is_string()) fail("geox-url", "a map of texts", *it);
    entries.emplace_back(resource, it->get<std::string>());
  }
  return Map<GeoResource, std::string>(std::move(entries));
}

Set<GeneralOverrideKey> generalOverrideKeysFromJson(const Json& json) {
  const Json* value = present(json, "general-override-keys");
  if (!value) return {};
  if (!value->is_array()) fail("general-override-keys", "a list", *value);
  return overrideKeysFromJson<GeneralOverrideKey>(*value);
}

template <class E>
Set<E> keySet(const Json& json, const char* key) {
  const Json* value = present(json, key);
  if (!value) return {};
  if (!value->is_array()) fail(key, "a list", *value);
  return overrideKeysFromJson<E>(*value);
}

// Absent gives fallback and a non-string fails; a string that is no wire name of E gives unknown.
// Both callers pass the same value for fallback and unknown.
template <NamedEnum E>
E wireOr(const Json& json, const char* key, E fallback, E unknown) {
  const Json* value = present(json, key);
  if (!value) return fallback;
  if (!value->is_string()) fail(key, "a name", *value);
  return wireValue<E>(*value).value_or(unknown);
}

PatchClashConfig readFields(const Json& json) {
  PatchClashConfig p;
  p.mixedPort = mixedPortFromJson(present(json, "mixed-port"));
  p.socksPort = readInt(json, "socks-port", 0);
  p.port = readInt(json, "port", 0);
  p.redirPort = readInt(json, "redir-port", 0);
  p.tproxyPort = readInt(json, "tproxy-port", 0);
  p.mode = readWire(json, "mode", Mode::rule);
  p.allowLan = readBool(json, "allow-lan", false);
  p.logLevel = readWire(json, "log-level", LogLevel::error);
  p.ipv6 = readBool(json, "ipv6", true);
  p.findProcessMode = wireOr(json, "find-process-mode", FindProcessMode::strict, FindProcessMode::strict);
  p.interfaceNameMode = wireOr(json, "interface-name-mode", InterfaceNameMode::clear, InterfaceNameMode::clear);
  p.interfaceName = readText(json, "interface-name", "");
  p.keepAliveInterval = readInt(json, "keep-alive-interval", 30);
  p.keepAliveIdle = readInt(json, "keep-alive-idle", 15);
  p.disableKeepAlive = readBool(json, "disable-keep-alive", false);
  p.routingMark = readInt(json, "routing-mark", 0);
  p.unifiedDelay = readBool(json, "unified-delay", true);
  p.tcpConcurrent = readBool(json, "tcp-concurrent", true);
  if (const Json* tun = readObject(json, "tun")) p.tun = Tun::safeFormJson(*tun);
  if (const Json* dns = readObject(json, "dns")) p.dns = Dns::safeDnsFromJson(*dns);
  p.dnsOverrideKeys = keySet<DnsOverrideKey>(json, "dns-override-keys");
  if (const Json* tun = readObject(json, "tun-override")) p.tunOverride = ProfileTun::safeFromJson(*tun);
  p.tunOverrideKeys = keySet<TunOverrideKey>(json, "tun-override-keys");
  p.geoXUrl = geoXUrlFromJson(json);
  p.geodataLoader = readWire(json, "geodata-loader", GeodataLoader::memconservative);
  p.globalUa = readOptionalText(json, "global-ua");
  p.externalController = readWire(json, "external-controller", ExternalControllerStatus::close);
  // Reverses the encodeDavPassword step that toJson applies.
  p.secret = dav_detail::decodeDavPassword(readOptionalText(json, "secret"));
  p.hosts = readTextMap(json, "hosts");
  p.geoAutoUpdate = readBool(json, "geo-auto-update", true);
  p.geoUpdateInterval = readInt(json, "geo-update-interval", 24);
  p.testUrl = readText(json, "test-url", defaultTestUrl());
  p.generalOverrideKeys = generalOverrideKeysFromJson(json);
  if (const Json* mitm = readObject(json, "mitm")) p.mitm = Mitm::fromJson(*mitm);
  return p;
}

}  // namespace

// The migrations run innermost first: DNS keys, then the TUN override, then general keys. Each
// touches only its own keys and skips a layer that already stores its list, so output from toJson
// passes through all three unchanged.
PatchClashConfig PatchClashConfig::fromJson(const Json& json) {
  return readFields(withLegacyGeneralOverrideKeys(withLegacyTunOverride(withLegacyDnsOverrideKeys(json))));
}

Json PatchClashConfig::toJson() const {
  Json out = Json::object();
  out["mixed-port"] = mixedPort;
  out["socks-port"] = socksPort;
  out["port"] = port;
  out["redir-port"] = redirPort;
  out["tproxy-port"] = tproxyPort;
  out["mode"] = enumWireName(mode);
  out["allow-lan"] = allowLan;
  out["log-level"] = enumWireName(logLevel);
  out["ipv6"] = ipv6;
  out["find-process-mode"] = enumWireName(findProcessMode);
  out["interface-name-mode"] = enumWireName(interfaceNameMode);
  out["interface-name"] = interfaceName;
  out["keep-alive-interval"] = keepAliveInterval;
  out["keep-alive-idle"] = keepAliveIdle;
  out["disable-keep-alive"] = disableKeepAlive;
  out["routing-mark"] = routingMark;
  out["unified-delay"] = unifiedDelay;
  out["tcp-concurrent"] = tcpConcurrent;
  out["tun"] = tun.toJson();
  out["dns"] = dns.toJson();
  out["dns-override-keys"] = overrideKeysJson(dnsOverrideKeys);
  out["tun-override"] = tunOverride.toJson();
  out["tun-override-keys"] = overrideKeysJson(tunOverrideKeys);
  out["geox-url"] = geoXUrlRaw(geoXUrl);
  out["geodata-loader"] = enumWireName(geodataLoader);
  out["global-ua"] = optionalJson(globalUa);
  out["external-controller"] = enumWireName(externalController);
  out["secret"] = dav_detail::encodeDavPassword(secret);
  out["hosts"] = textMapJson(hosts);
  out["geo-auto-update"] = geoAutoUpdate;
  out["geo-update-interval"] = geoUpdateInterval;
  out["test-url"] = testUrl;
  out["general-override-keys"] = overrideKeysJson(generalOverrideKeys);
  out["mitm"] = mitm.toJson();
  return out;
}

// Values come from toJson, so each name matches the stored form. Keys are visited in declaration
// order, not the set's order, and the test URL is skipped even when in force. Example: keys {ipv6,
// test-url} with ipv6 false give {"ipv6": false}.
Json PatchClashConfig::generalOverrideJson() const {
  Json all = toJson();
  Json out = Json::object();
  for (GeneralOverrideKey key : enumValues<GeneralOverrideKey>()) {
    if (key == GeneralOverrideKey::testUrl || !generalOverrideKeys.contains(key)) continue;
    std::string name(overrideKey(key));
    out[name] = all[name];
  }
  return out;
}

PatchUpdateParams PatchClashConfig::toUpdateParams(const List<std::string>& credentials) const {
  // A key not in force gives nullopt, so the core keeps its own value. A key in force passes this
  // layer's value even when that value equals the default.
  auto picked = [&](GeneralOverrideKey key, bool value) -> std::optional<bool> {
    if (!generalOverrideKeys.contains(key)) return std::nullopt;
    return value;
  };
  PatchUpdateParams u;
  u.tun = tun;
  u.mixedPort = mixedPort;
  u.allowLan = allowLan;
  u.findProcessMode = findProcessMode;
  u.mode = mode;
  u.logLevel = logLevel;
  u.externalController = externalController;
  // Passed as the plain secret, not the protected text form that toJson writes.
  u.secret = secret;
  u.geoAutoUpdate = geoAutoUpdate;
  u.geoUpdateInterval = geoUpdateInterval;
  u.geoXUrl = geoXUrlRaw(geoXUrl);
  u.authentication = credentials;
  u.ipv6 = picked(GeneralOverrideKey::ipv6, ipv6);
  u.tcpConcurrent = picked(GeneralOverrideKey::tcpConcurrent, tcpConcurrent);
  u.unifiedDelay = picked(GeneralOverrideKey::unifiedDelay, unifiedDelay);
  return u;
}

// Starts from a full copy, so the other ports, DNS, hosts, the override keys and MITM are kept.
// Each field reset below takes its initializer value from fixed.
PatchClashConfig PatchClashConfig::setupOnly() const {
  PatchClashConfig fixed;  // the defaults of every field that is not kept
  PatchClashConfig s = *this;
  s.mixedPort = fixed.mixedPort;
  s.mode = fixed.mode;
  s.allowLan = fixed.allowLan;
  s.logLevel = fixed.logLevel;
  s.ipv6 = fixed.ipv6;
  s.findProcessMode = fixed.findProcessMode;
  s.unifiedDelay = fixed.unifiedDelay;
  s.tcpConcurrent = fixed.tcpConcurrent;
  s.tun = fixed.tun;
  s.geoXUrl = fixed.geoXUrl;
  s.externalController = fixed.externalController;
  s.secret = fixed.secret;
  s.geoAutoUpdate = fixed.geoAutoUpdate;
  s.geoUpdateInterval = fixed.geoUpdateInterval;
  s.testUrl = fixed.testUrl;
  // Only capture is switched off; the other MITM settings are kept.
  s.mitm.capture = false;
  return s;
}

// Keeps a closed controller without a secret and an open one with a secret. A value that already
// meets this comes back unchanged, so a second call changes nothing.
PatchClashConfig PatchClashConfig::ensureControllerSecret() const {
  if (externalController == ExternalControllerStatus::close) {
    if (secret.empty()) return *this;
    return copyWith(*this, [](PatchClashConfig& p) { p.secret.clear(); });
  }
  if (!secret.empty()) return *this;
  return copyWith(*this, [](PatchClashConfig& p) { p.secret = generateRandomSecret(); });
}

// Absent or null counts as usable because the default port applies then.
std::optional<Json> unusableMixedPort(const Json& stored) {
  if (!stored.is_object()) return std::nullopt;
  auto it = stored.find("mixed-port");
  if (it == stored.end() || it->is_null()) return std::nullopt;
  Number number;
  // A value counts as usable only if reading it gives back the same number: 8080 gives nullopt,
  // while 70000 reads as 7890 and is returned. Any value jsonNumber cannot read is also returned.
  if (jsonNumber(*it, number) && Number(mixedPortFromJson(&*it)) == number) return std::nullopt;
  return *it;
}

}  // namespace zorvik

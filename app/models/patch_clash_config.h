// The app-wide override layer of the core configuration: ports, mode, log
// level, the client's TUN settings and its app-wide TUN override, a DNS
// section, the general keys it may impose on a profile, geo data, the
// external controller and its secret, hosts, the test URL and MITM. An
// immutable value stored under "patchClashConfig" of the settings document;
// fromJson migrates older stored layers first. The secret never appears in
// the debugging text.
//
//   auto patch = PatchClashConfig::fromJson(stored).ensureControllerSecret();
//   Json general = patch.generalOverrideJson();
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/common/record.h"
#include "app/enum/enum.h"
#include "app/models/dns.h"
#include "app/models/override_key.h"
#include "app/models/tun.h"

namespace zorvik {

// The URL delay tests use unless a profile or group names another.
const std::string& defaultTestUrl();
const Map<GeoResource, std::string>& defaultGeoXUrl();

// The map keyed by the written names "mmdb", "asn", "geoip", "geosite".
Json geoXUrlRaw(const Map<GeoResource, std::string>& urls);

struct Mitm {
  bool enable = false;
  List<std::string> hostname;
  bool skipServerCertVerify = false;
  bool autoQuicBlock = true;
  bool h2 = false;
  bool decryptUntrusted = false;
  std::optional<std::string> trustedFingerprint;
  bool capture = false;
  std::optional<std::int64_t> captureEntries;

  ZORVIK_RECORD(Mitm, enable, hostname, skipServerCertVerify, autoQuicBlock, h2, decryptUntrusted,
                trustedFingerprint, capture, captureEntries)

  static Mitm fromJson(const Json& json);
  Json toJson() const;
  // The core's "mitm" section; rules is the JSON of the merged rule lists
  // (hostname first) and rulesH2 their HTTP/2 flag.
  Json coreJson(const Json& rules, bool rulesH2) const;
};

// What an update call hands a running core, before the caller adds its
// core options.
struct PatchUpdateParams {
  Tun tun;
  std::int64_t mixedPort = 7890;
  bool allowLan = false;
  FindProcessMode findProcessMode = FindProcessMode::strict;
  Mode mode = Mode::rule;
  LogLevel logLevel = LogLevel::error;
  ExternalControllerStatus externalController = ExternalControllerStatus::close;
  std::string secret;
  bool geoAutoUpdate = true;
  std::int64_t geoUpdateInterval = 24;
  Json geoXUrl = Json::object();
  List<std::string> authentication;
  std::optional<bool> ipv6;
  std::optional<bool> tcpConcurrent;
  std::optional<bool> unifiedDelay;

  static constexpr std::string_view kMaskedFields[] = {"secret", "authentication"};
  ZORVIK_RECORD(PatchUpdateParams, tun, mixedPort, allowLan, findProcessMode, mode, logLevel, externalController,
                secret, geoAutoUpdate, geoUpdateInterval, geoXUrl, authentication, ipv6, tcpConcurrent,
                unifiedDelay)
};

struct PatchClashConfig {
  std::int64_t mixedPort = 7890;
  std::int64_t socksPort = 0;
  std::int64_t port = 0;
  std::int64_t redirPort = 0;
  std::int64_t tproxyPort = 0;
  Mode mode = Mode::rule;
  bool allowLan = false;
  LogLevel logLevel = LogLevel::error;
  bool ipv6 = true;
  FindProcessMode findProcessMode = FindProcessMode::strict;
  InterfaceNameMode interfaceNameMode = InterfaceNameMode::clear;
  std::string interfaceName;
  std::int64_t keepAliveInterval = 30;
  std::int64_t keepAliveIdle = 15;
  bool disableKeepAlive = false;
  std::int64_t routingMark = 0;
  bool unifiedDelay = true;
  bool tcpConcurrent = true;
  Tun tun;
  Dns dns;
  Set<DnsOverrideKey> dnsOverrideKeys;
  ProfileTun tunOverride;
  Set<TunOverrideKey> tunOverrideKeys;
  Map<GeoResource, std::string> geoXUrl = defaultGeoXUrl();
  GeodataLoader geodataLoader = GeodataLoader::memconservative;
  std::optional<std::string> globalUa;
  ExternalControllerStatus externalController = ExternalControllerStatus::close;
  std::string secret;
  Map<std::string, std::string> hosts;
  bool geoAutoUpdate = true;
  std::int64_t geoUpdateInterval = 24;
  std::string testUrl = defaultTestUrl();
  Set<GeneralOverrideKey> generalOverrideKeys;
  Mitm mitm;

  static constexpr std::string_view kMaskedFields[] = {"secret"};
  ZORVIK_RECORD(PatchClashConfig, mixedPort, socksPort, port, redirPort, tproxyPort, mode, allowLan, logLevel, ipv6,
                findProcessMode, interfaceNameMode, interfaceName, keepAliveInterval, keepAliveIdle,
                disableKeepAlive, routingMark, unifiedDelay, tcpConcurrent, tun, dns, dnsOverrideKeys, tunOverride,
                tunOverrideKeys, geoXUrl, geodataLoader, globalUa, externalController, secret, hosts,
                geoAutoUpdate, geoUpdateInterval, testUrl, generalOverrideKeys, mitm)

  // Migrates older stored layers, then reads strictly: a value of the wrong
  // kind throws; damage inside "tun", "dns" and "tun-override" is salvaged.
  static PatchClashConfig fromJson(const Json& json);
  // All 34 keys, always, in declaration order; "secret" in the protected
  // text form of dav.h (a plain stored secret is still read).
  Json toJson() const;

  // The general keys in force (the test URL aside) with their values.
  Json generalOverrideJson() const;
  PatchUpdateParams toUpdateParams(const List<std::string>& credentials) const;
  // Only what a full setup can change; the rest at fixed values.
  PatchClashConfig setupOnly() const;
  // A fresh 32-character secret when the controller is open without one,
  // none when it is closed; *this when nothing changes.
  PatchClashConfig ensureControllerSecret() const;
};

// The stored "mixed-port" when it is present but no usable port.
std::optional<Json> unusableMixedPort(const Json& stored);

}  // namespace zorvik

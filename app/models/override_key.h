// Override keys: the keys of a section that a profile or the app-wide patch
// puts in force. Each value's key is its path in the section's JSON object,
// "mtu" or, inside a nested object, "fallback-filter.geoip". A key set keeps
// insertion order and travels as a list of key names. Pure data.
//
//   overrideParent(DnsOverrideKey::fallbackFilterGeoip) == "fallback-filter"
//   dnsOverrideKeysFromJson(Json::parse(R"(["enable","nope"])"))  // {enable}
#pragma once

#include <optional>
#include <string_view>

#include "app/common/format_error.h"
#include "app/common/record.h"
#include "app/enum/enum_traits.h"

namespace zorvik {

ZORVIK_ENUM(DnsOverrideKey, enable, listen, listenRoutingMark, useHosts, useSystemHosts, ipv6, ipv6Timeout,
            respectRules, preferH3, cacheAlgorithm, cacheMaxSize, enhancedMode, fakeIpRange, fakeIpRange6,
            fakeIpFilter, fakeIpFilterMode, fakeIpTtl, defaultNameserver, nameserverPolicy, nameserver,
            fallback, fallbackLazyQuery, proxyServerNameserver, proxyServerNameserverPolicy, directNameserver,
            directNameserverFollowPolicy, fallbackFilterGeoip, fallbackFilterGeoipCode, fallbackFilterGeosite,
            fallbackFilterIpcidr, fallbackFilterDomain)
ZORVIK_ENUM_WIRE(DnsOverrideKey, "enable", "listen", "listen-routing-mark", "use-hosts", "use-system-hosts",
                 "ipv6", "ipv6-timeout", "respect-rules", "prefer-h3", "cache-algorithm", "cache-max-size",
                 "enhanced-mode", "fake-ip-range", "fake-ip-range6", "fake-ip-filter", "fake-ip-filter-mode",
                 "fake-ip-ttl", "default-nameserver", "nameserver-policy", "nameserver", "fallback",
                 "fallback-lazy-query", "proxy-server-nameserver", "proxy-server-nameserver-policy",
                 "direct-nameserver", "direct-nameserver-follow-policy", "fallback-filter.geoip",
                 "fallback-filter.geoip-code", "fallback-filter.geosite", "fallback-filter.ipcidr",
                 "fallback-filter.domain")

ZORVIK_ENUM(TunOverrideKey, mtu, congestionController, strictRoute, routeAddress, routeExcludeAddress,
            dnsHijack, udpTimeout, disableIcmpForwarding, gso, includeInterface, excludeInterface, includeUid,
            excludeUid, excludeSrcPort, excludeDstPort)
ZORVIK_ENUM_WIRE(TunOverrideKey, "mtu", "congestion-controller", "strict-route", "route-address",
                 "route-exclude-address", "dns-hijack", "udp-timeout", "disable-icmp-forwarding", "gso",
                 "include-interface", "exclude-interface", "include-uid", "exclude-uid", "exclude-src-port",
                 "exclude-dst-port")

ZORVIK_ENUM(SnifferOverrideKey, enable, overrideDest, forceDnsMapping, parsePureIp, forceDomain, skipDomain,
            skipSrcAddress, skipDstAddress, sniffHttp, sniffTls, sniffQuic)
ZORVIK_ENUM_WIRE(SnifferOverrideKey, "enable", "override-destination", "force-dns-mapping", "parse-pure-ip",
                 "force-domain", "skip-domain", "skip-src-address", "skip-dst-address", "sniff.HTTP",
                 "sniff.TLS", "sniff.QUIC")

ZORVIK_ENUM(NtpOverrideKey, enable, server, port, interval, dialerProxy, writeToSystem)
ZORVIK_ENUM_WIRE(NtpOverrideKey, "enable", "server", "port", "interval", "dialer-proxy", "write-to-system")

ZORVIK_ENUM(GeneralOverrideKey, testUrl, unifiedDelay, tcpConcurrent, ipv6, geodataLoader)
ZORVIK_ENUM_WIRE(GeneralOverrideKey, "test-url", "unified-delay", "tcp-concurrent", "ipv6", "geodata-loader")

template <class E>
concept OverrideKey = NamedEnum<E> && (std::is_same_v<E, DnsOverrideKey> || std::is_same_v<E, TunOverrideKey> ||
                                       std::is_same_v<E, SnifferOverrideKey> ||
                                       std::is_same_v<E, NtpOverrideKey> || std::is_same_v<E, GeneralOverrideKey>);

template <OverrideKey E>
constexpr std::string_view overrideKey(E value) {
  return enumWireName(value);
}

// The part of the key before its first dot; none for a plain key.
template <OverrideKey E>
constexpr std::optional<std::string_view> overrideParent(E value) {
  auto key = overrideKey(value);
  auto dot = key.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return key.substr(0, dot);
}

// The part after the first dot, or the whole key.
template <OverrideKey E>
constexpr std::string_view overrideField(E value) {
  auto key = overrideKey(value);
  auto dot = key.find('.');
  return dot == std::string_view::npos ? key : key.substr(dot + 1);
}

// The first value whose key is exactly name.
template <OverrideKey E>
constexpr std::optional<E> overrideKeyNamed(std::string_view name) {
  return enumFromWireName<E>(name);
}

// Items that name no key (another letter case, a number) are skipped; a
// repeat keeps its first place. Throws FormatError when list is no list.
template <OverrideKey E>
Set<E> overrideKeysFromJson(const Json& list) {
  if (!list.is_array()) throw FormatError("Expected a list of override keys");
  std::vector<E> keys;
  for (const auto& item : list) {
    if (!item.is_string()) continue;
    if (auto key = overrideKeyNamed<E>(item.get_ref<const std::string&>())) keys.push_back(*key);
  }
  return Set<E>(std::move(keys));
}

template <OverrideKey E>
Json overrideKeysJson(const Set<E>& keys) {
  Json out = Json::array();
  for (E key : keys) out.push_back(std::string(overrideKey(key)));
  return out;
}

inline Set<DnsOverrideKey> dnsOverrideKeysFromJson(const Json& list) {
  return overrideKeysFromJson<DnsOverrideKey>(list);
}
inline Set<NtpOverrideKey> ntpOverrideKeysFromJson(const Json& list) {
  return overrideKeysFromJson<NtpOverrideKey>(list);
}
inline Set<SnifferOverrideKey> snifferOverrideKeysFromJson(const Json& list) {
  return overrideKeysFromJson<SnifferOverrideKey>(list);
}
inline Set<TunOverrideKey> tunOverrideKeysFromJson(const Json& list) {
  return overrideKeysFromJson<TunOverrideKey>(list);
}

}  // namespace zorvik

/*
 * Reads and writes the DNS section under the core's hyphenated keys, giving every absent value a
 * default. It also supplies the built-in server and fake-IP lists those defaults use. The tolerant
 * reader wraps the strict one through decodeSalvaging, and defaultDns hands out one shared
 * default-constructed value.
 */
#include "app/models/dns.h"

#include "app/models/internal/section_read.h"
#include "app/models/tolerant_decode.h"

namespace zorvik {

using namespace section;

FallbackFilter FallbackFilter::fromJson(const Json& json) {
  FallbackFilter f;
  // geoip defaults to true, while every list starts empty.
  f.geoip = readBool(json, "geoip", true);
  f.geoipCode = readText(json, "geoip-code", "");
  f.geosite = readTextList(json, "geosite", {});
  f.ipcidr = readTextList(json, "ipcidr", {});
  f.domain = readTextList(json, "domain", {});
  return f;
}

Json FallbackFilter::toJson() const {
  Json out = Json::object();
  out["geoip"] = geoip;
  out["geoip-code"] = geoipCode;
  out["geosite"] = textListJson(geosite);
  out["ipcidr"] = textListJson(ipcidr);
  out["domain"] = textListJson(domain);
  return out;
}

// Each default list is a function-local static built on first call and returned by reference, so
// all of fromJson's defaults share one copy.
const List<std::string>& Dns::defaultDefaultNameserver() {
  static const List<std::string> list{"223.5.5.5", "119.29.29.29", "1.1.1.1", "8.8.8.8"};
  return list;
}

const List<std::string>& Dns::defaultNameserverList() {
  static const List<std::string> list{"https://doh.pub/dns-query", "tls://223.5.5.5:853"};
  return list;
}

const List<std::string>& Dns::defaultFakeIpFilter() {
  // The names Windows resolves for its connectivity check need real answers.
  static const List<std::string> list{"dns.msftncsi.com", "www.msftncsi.com", "www.msftconnecttest.com"};
  return list;
}

Dns Dns::fromJson(const Json& json) {
  Dns d;
  d.enable = readBool(json, "enable", false);
  d.listen = readText(json, "listen", "");
  d.listenRoutingMark = readInt(json, "listen-routing-mark", 0);
  d.preferH3 = readBool(json, "prefer-h3", false);
  d.useHosts = readBool(json, "use-hosts", true);
  d.useSystemHosts = readBool(json, "use-system-hosts", true);
  d.respectRules = readBool(json, "respect-rules", false);
  d.ipv6 = readBool(json, "ipv6", true);
  d.ipv6Timeout = readInt(json, "ipv6-timeout", 100);
  d.cacheAlgorithm = readWire(json, "cache-algorithm", DnsCacheAlgorithm::lru);
  d.cacheMaxSize = readInt(json, "cache-max-size", 4096);
  d.defaultNameserver = readTextList(json, "default-nameserver", defaultDefaultNameserver());
  // The default mode is redirHost, yet the fake-IP range, filter and TTL still get their own
  // defaults whatever the mode.
  d.enhancedMode = readWire(json, "enhanced-mode", DnsMode::redirHost);
  d.fakeIpRange = readText(json, "fake-ip-range", "198.18.0.1/16");
  d.fakeIpRange6 = readText(json, "fake-ip-range6", "");
  d.fakeIpFilter = readTextList(json, "fake-ip-filter", defaultFakeIpFilter());
  d.fakeIpFilterMode = readWire(json, "fake-ip-filter-mode", FakeIpFilterMode::blacklist);
  d.fakeIpTtl = readInt(json, "fake-ip-ttl", 1);
  d.nameserverPolicy = readTextMap(json, "nameserver-policy");
  d.nameserver = readTextList(json, "nameserver", defaultNameserverList());
  d.fallback = readTextList(json, "fallback", {});
  d.fallbackLazyQuery = readBool(json, "fallback-lazy-query", false);
  d.proxyServerNameserver = readTextList(json, "proxy-server-nameserver", {});
  d.proxyServerNameserverPolicy = readTextMap(json, "proxy-server-nameserver-policy");
  d.directNameserver = readTextList(json, "direct-nameserver", {});
  d.directNameserverFollowPolicy = readBool(json, "direct-nameserver-follow-policy", false);
  // Without a usable fallback-filter map, the member keeps its default from the Dns declaration.
  if (const Json* filter = readObject(json, "fallback-filter")) d.fallbackFilter = FallbackFilter::fromJson(*filter);
  return d;
}

// Damage inside the map is salvaged instead of thrown, tagged "dns config".
Dns Dns::safeDnsFromJson(const Json& json) { return decodeSalvaging<Dns>("dns config", json, &Dns::fromJson); }

// Writes every key, defaults included, with enums as their wire names and lists and maps through
// the shared text helpers.
Json Dns::toJson() const {
  Json out = Json::object();
  out["enable"] = enable;
  out["listen"] = listen;
  out["listen-routing-mark"] = listenRoutingMark;
  out["prefer-h3"] = preferH3;
  out["use-hosts"] = useHosts;
  out["use-system-hosts"] = useSystemHosts;
  out["respect-rules"] = respectRules;
  out["ipv6"] = ipv6;
  out["ipv6-timeout"] = ipv6Timeout;
  out["cache-algorithm"] = enumWireName(cacheAlgorithm);
  out["cache-max-size"] = cacheMaxSize;
  out["default-nameserver"] = textListJson(defaultNameserver);
  out["enhanced-mode"] = enumWireName(enhancedMode);
  out["fake-ip-range"] = fakeIpRange;
  out["fake-ip-range6"] = fakeIpRange6;
  out["fake-ip-filter"] = textListJson(fakeIpFilter);
  out["fake-ip-filter-mode"] = enumWireName(fakeIpFilterMode);
  out["fake-ip-ttl"] = fakeIpTtl;
  out["nameserver-policy"] = textMapJson(nameserverPolicy);
  out["nameserver"] = textListJson(nameserver);
  out["fallback"] = textListJson(fallback);
  out["fallback-lazy-query"] = fallbackLazyQuery;
  out["proxy-server-nameserver"] = textListJson(proxyServerNameserver);
  out["proxy-server-nameserver-policy"] = textMapJson(proxyServerNameserverPolicy);
  out["direct-nameserver"] = textListJson(directNameserver);
  out["direct-nameserver-follow-policy"] = directNameserverFollowPolicy;
  // fallback-filter is always written as a map, even when it holds only defaults.
  out["fallback-filter"] = fallbackFilter.toJson();
  return out;
}

// Built once on first call and shared by reference; it is the declared default, not a fromJson
// result.
const Dns& defaultDns() {
  static const Dns dns;
  return dns;
}

}  // namespace zorvik

// The core's "dns" section as the client stores it, with its
// "fallback-filter". Immutable values; JSON keys are the core's own, so the
// JSON form merges into the core configuration unchanged. The record always
// holds a whole section: which keys take effect is a separate key set.
//
//   Dns dns = Dns::safeDnsFromJson(stored);   // never fails on damage inside
//   dns.toJson()["enhanced-mode"] == "redir-host"
#pragma once

#include <cstdint>
#include <string>

#include "app/common/record.h"
#include "app/enum/enum.h"

namespace zorvik {

struct FallbackFilter {
  bool geoip = true;
  std::string geoipCode;
  List<std::string> geosite;
  List<std::string> ipcidr;
  List<std::string> domain;

  ZORVIK_RECORD(FallbackFilter, geoip, geoipCode, geosite, ipcidr, domain)

  // Strict: the first value of the wrong kind throws FormatError.
  static FallbackFilter fromJson(const Json& json);
  Json toJson() const;
};

struct Dns {
  bool enable = false;
  std::string listen;
  std::int64_t listenRoutingMark = 0;
  bool preferH3 = false;
  bool useHosts = true;
  bool useSystemHosts = true;
  bool respectRules = false;
  bool ipv6 = true;
  std::int64_t ipv6Timeout = 100;
  DnsCacheAlgorithm cacheAlgorithm = DnsCacheAlgorithm::lru;
  std::int64_t cacheMaxSize = 4096;
  List<std::string> defaultNameserver = defaultDefaultNameserver();
  DnsMode enhancedMode = DnsMode::redirHost;
  std::string fakeIpRange = "198.18.0.1/16";
  std::string fakeIpRange6;
  List<std::string> fakeIpFilter = defaultFakeIpFilter();
  FakeIpFilterMode fakeIpFilterMode = FakeIpFilterMode::blacklist;
  std::int64_t fakeIpTtl = 1;
  Map<std::string, std::string> nameserverPolicy;
  List<std::string> nameserver = defaultNameserverList();
  List<std::string> fallback;
  bool fallbackLazyQuery = false;
  List<std::string> proxyServerNameserver;
  Map<std::string, std::string> proxyServerNameserverPolicy;
  List<std::string> directNameserver;
  bool directNameserverFollowPolicy = false;
  FallbackFilter fallbackFilter;

  ZORVIK_RECORD(Dns, enable, listen, listenRoutingMark, preferH3, useHosts, useSystemHosts, respectRules,
                ipv6, ipv6Timeout, cacheAlgorithm, cacheMaxSize, defaultNameserver, enhancedMode, fakeIpRange,
                fakeIpRange6, fakeIpFilter, fakeIpFilterMode, fakeIpTtl, nameserverPolicy, nameserver,
                fallback, fallbackLazyQuery, proxyServerNameserver, proxyServerNameserverPolicy,
                directNameserver, directNameserverFollowPolicy, fallbackFilter)

  // Strict: reads the 27 keys, ignores others, throws FormatError on the
  // first value of the wrong kind.
  static Dns fromJson(const Json& json);
  // Salvages what is sound and logs the rest under "dns config".
  static Dns safeDnsFromJson(const Json& json);
  // All 27 keys, always, in declaration order.
  Json toJson() const;

  static const List<std::string>& defaultDefaultNameserver();
  static const List<std::string>& defaultNameserverList();
  static const List<std::string>& defaultFakeIpFilter();
};

// The section with every default, shared.
const Dns& defaultDns();

}  // namespace zorvik

// Proxies, proxy provider options, custom proxies and their dialer links.
// Immutable values. Provider options travel in the profile overrides and
// reach the core as `definition()`; a custom proxy's definition is a map in
// the core's proxy format and never has a JSON reader of its own.
//
//   auto options = ProxyProviderOptions::fromJson(json);
//   Json core = options.definition();   // {"health-check": {...}, "filter": ...}
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/common/record.h"
#include "app/enum/enum.h"

namespace zorvik {

struct Proxy {
  std::string name;
  std::string type;
  std::optional<std::string> now;           // a group's current member
  std::optional<std::string> providerName;  // the provider it comes from

  ZORVIK_RECORD(Proxy, name, type, now, providerName)

  static Proxy fromJson(const Json& json);
  Json toJson() const;
  // What a proxy search matches: the name, then the type.
  std::vector<std::string> searchFields() const { return {name, type}; }
};

struct ProviderHealthCheck {
  std::optional<std::string> url;
  std::optional<std::int64_t> interval;
  std::optional<std::int64_t> timeout;
  std::optional<bool> lazy;
  std::optional<std::string> expectedStatus;

  ZORVIK_RECORD(ProviderHealthCheck, url, interval, timeout, lazy, expectedStatus)

  static ProviderHealthCheck fromJson(const Json& json);
  Json toJson() const;
};

struct ProviderOverride {
  std::optional<std::string> additionalPrefix;
  std::optional<std::string> additionalSuffix;
  std::optional<bool> udp;
  std::optional<bool> skipCertVerify;
  std::optional<IpVersion> ipVersion;

  ZORVIK_RECORD(ProviderOverride, additionalPrefix, additionalSuffix, udp, skipCertVerify, ipVersion)

  static ProviderOverride fromJson(const Json& json);
  Json toJson() const;
};

struct ProxyProviderOptions {
  ProviderHealthCheck healthCheck;
  std::optional<std::string> filter;
  std::optional<std::string> excludeFilter;
  ProviderOverride proxyOverride;
  std::optional<List<std::string>> memberLayout;  // editor order, carried only

  ZORVIK_RECORD(ProxyProviderOptions, healthCheck, filter, excludeFilter, proxyOverride, memberLayout)

  static ProxyProviderOptions fromJson(const Json& json);
  Json toJson() const;
  // The options in the core's provider form; may be empty.
  Json definition() const;
};

// The key path of a field into a definition, the outer key first.
std::span<const std::string_view> proxyFieldPath(ProxyField field);
ProxyFieldKind proxyFieldKind(ProxyField field);

struct CustomProxy {
  std::int64_t id = 0;
  Json definition = Json::object();
  std::optional<std::string> order;
  Set<ProxyField> emptyOptions;

  ZORVIK_RECORD(CustomProxy, id, definition, order, emptyOptions)

  // A copy of definition under the given fresh id, no order, no empty options.
  static CustomProxy fromDefinition(const Json& definition, std::int64_t freshId);
  Json toJson() const;

  // "" when missing or null.
  std::string name() const;
  std::string type() const;
  std::optional<std::string> server() const;
  // An integer, or another value whose text reads as one.
  std::optional<std::int64_t> port() const;
  // The credential-bearing options of the proxy's type.
  std::vector<ProxyField> fields() const;
  // The fields that identify an account.
  std::vector<ProxyField> accountKeys() const;
  // The value at path; keys match exactly, else without regard to case.
  std::optional<Json> valueAt(std::span<const std::string_view> path) const;
};

struct ProxyDialer {
  std::int64_t profileId = 0;
  std::int64_t proxyId = 0;
  std::string target;

  ZORVIK_RECORD(ProxyDialer, profileId, proxyId, target)
};

// The targets of rules marked as custom exits, first seen first, once each.
template <class Rules>
std::vector<std::string> customExitsOf(const Rules& rules) {
  std::vector<std::string> out;
  for (const auto& rule : rules) {
    if (!rule.customExit) continue;
    const auto& target = rule.ruleTarget;
    if (!target) continue;
    bool seen = false;
    for (const auto& name : out) seen = seen || name == *target;
    if (!seen) out.push_back(*target);
  }
  return out;
}

}  // namespace zorvik

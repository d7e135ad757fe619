// Section override fragments: the keys in force of a section record as a
// JSON map (nested under "fallback-filter" or "sniff" where a key lies
// inside), their YAML text for quick editing, applying edited YAML back onto
// a record, and merging fragments into a profile's own sections. Pure
// functions, any thread.
//
//   Json fragment = overrideJson(dns, {DnsOverrideKey::enable});
//   auto applied = applyOverrideYaml(dns, "enable: true\n");  // throws FormatError
//   Json merged = mergeDnsOverride(profileDns, fragment);
#pragma once

#include <string>
#include <string_view>

#include "app/common/record.h"
#include "app/models/dns.h"
#include "app/models/override_key.h"
#include "app/models/tun.h"

namespace zorvik {

template <class R, class K>
struct AppliedOverride {
  R record;
  Set<K> keys;  // the keys the text set
};

Json overrideJson(const Dns& dns, const Set<DnsOverrideKey>& keys);
Json overrideJson(const Sniffer& sniffer, const Set<SnifferOverrideKey>& keys);
Json overrideJson(const Ntp& ntp, const Set<NtpOverrideKey>& keys);
Json overrideJson(const ProfileTun& tun, const Set<TunOverrideKey>& keys);

std::string overrideYaml(const Dns& dns, const Set<DnsOverrideKey>& keys);
std::string overrideYaml(const Sniffer& sniffer, const Set<SnifferOverrideKey>& keys);
std::string overrideYaml(const Ntp& ntp, const Set<NtpOverrideKey>& keys);

// Throws YamlException for text that is no YAML and FormatError with the
// message to show for the rest; the given record is never changed. Empty
// text gives the record unchanged and no keys.
AppliedOverride<Dns, DnsOverrideKey> applyOverrideYaml(const Dns& dns, std::string_view text);
AppliedOverride<Ntp, NtpOverrideKey> applyOverrideYaml(const Ntp& ntp, std::string_view text);
AppliedOverride<Sniffer, SnifferOverrideKey> applyOverrideYaml(const Sniffer& sniffer, std::string_view text);

// The section with the fragment's keys put over it; "fallback-filter" is
// merged one level deeper.
Json mergeDnsOverride(const Json& section, const Json& fragment);
// As above for "sniff", whose protocol names compare without regard to case;
// the older "sniffing" list form of the section is understood.
Json mergeSnifferOverride(const Json& section, const Json& fragment);

// The settings of the protocol named by key's field, empty when missing.
SnifferConfig sniffOf(const Sniffer& sniffer, SnifferOverrideKey key);
// A copy holding config for that protocol, in place or appended.
Sniffer withSniff(const Sniffer& sniffer, SnifferOverrideKey key, const SnifferConfig& config);

namespace fragment_detail {
// Values of one policy map split into lists where they name several servers.
Json splitPolicyServers(const Map<std::string, std::string>& policy);
Json joinPolicyServers(const Json& value);
}  // namespace fragment_detail

}  // namespace zorvik

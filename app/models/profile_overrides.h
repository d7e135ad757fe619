// What one profile overrides in the core configuration: its DNS, NTP,
// sniffer and TUN sections, each with the set of keys in force, and options
// per proxy provider. Immutable value stored with the profile; reading it
// never fails the profile (safeFromJson salvages and logs).
//
//   auto overrides = ProfileOverrides::safeFromJson(profileJson["overrides"]);
//   overrides.overAppTun(patch.tunOverride, patch.tunOverrideKeys)
#pragma once

#include <string>

#include "app/common/record.h"
#include "app/models/dns.h"
#include "app/models/override_key.h"
#include "app/models/proxy_provider.h"
#include "app/models/tun.h"

namespace zorvik {

struct ProfileOverrides {
  Dns dns;
  Set<DnsOverrideKey> dnsOverrideKeys;
  Ntp ntp;
  Set<NtpOverrideKey> ntpOverrideKeys;
  Sniffer sniffer;
  Set<SnifferOverrideKey> snifferOverrideKeys;
  ProfileTun tun;
  Set<TunOverrideKey> tunOverrideKeys;
  Map<std::string, ProxyProviderOptions> proxyProviders;

  ZORVIK_RECORD(ProfileOverrides, dns, dnsOverrideKeys, ntp, ntpOverrideKeys, sniffer, snifferOverrideKeys, tun,
                tunOverrideKeys, proxyProviders)

  // Strict; damage inside a section is salvaged by that section's reader.
  static ProfileOverrides fromJson(const Json& json);
  // Salvages and logs under "profile overrides".
  static ProfileOverrides safeFromJson(const Json& json);
  Json toJson() const;

  // The app-wide TUN override laid under this profile's own: the profile's
  // keys win, both key sets are in force, the app's keys first.
  ProfileOverrides overAppTun(const ProfileTun& appTun, const Set<TunOverrideKey>& appKeys) const;

  bool customDnsEnabled() const;
  bool customNtpEnabled() const;
  bool customSnifferEnabled() const;
};

// The overrides with every default, shared.
const ProfileOverrides& defaultProfileOverrides();

}  // namespace zorvik

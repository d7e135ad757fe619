/*
 * Reads and writes one profile's override record, lays the app-wide TUN override beneath the
 * profile's own, and reports whether the profile's DNS, NTP and sniffer sections are in force.
 * fromJson reads each section only when it is present, so an absent section keeps its default.
 * safeFromJson wraps fromJson in a salvaging decode.
 */
#include "app/models/profile_overrides.h"

#include "app/models/internal/section_read.h"
#include "app/models/tolerant_decode.h"

namespace zorvik {

using namespace section;

namespace {

// Absent gives nullptr, leaving the key set empty; a present value that is not a list fails the
// read.
const Json* keyList(const Json& json, const char* key) {
  const Json* value = present(json, key);
  if (value && !value->is_array()) fail(key, "a list", *value);
  return value;
}

}  // namespace

ProfileOverrides ProfileOverrides::fromJson(const Json& json) {
  ProfileOverrides o;
  if (const Json* dns = readObject(json, "dns")) o.dns = Dns::safeDnsFromJson(*dns);
  if (const Json* keys = keyList(json, "dns-override-keys")) o.dnsOverrideKeys = dnsOverrideKeysFromJson(*keys);
  if (const Json* ntp = readObject(json, "ntp")) o.ntp = Ntp::safeNtpFromJson(*ntp);
  if (const Json* keys = keyList(json, "ntp-override-keys")) o.ntpOverrideKeys = ntpOverrideKeysFromJson(*keys);
  if (const Json* sniffer = readObject(json, "sniffer")) o.sniffer = Sniffer::safeSnifferFromJson(*sniffer);
  if (const Json* keys = keyList(json, "sniffer-override-keys")) {
    o.snifferOverrideKeys = snifferOverrideKeysFromJson(*keys);
  }
  if (const Json* tun = readObject(json, "tun")) o.tun = ProfileTun::safeFromJson(*tun);
  if (const Json* keys = keyList(json, "tun-override-keys")) o.tunOverrideKeys = tunOverrideKeysFromJson(*keys);
  if (const Json* providers = readObject(json, "proxy-providers")) {
    std::vector<std::pair<std::string, ProxyProviderOptions>> entries;
    for (auto it = providers->begin(); it != providers->end(); ++it) {
      // Each provider entry must be an object; entries are added in the stored object's iteration
      // order.
      if (!it->is_object()) fail("proxy-providers", "a map of maps", *it);
      entries.emplace_back(it.key(), ProxyProviderOptions::fromJson(*it));
    }
    o.proxyProviders = Map<std::string, ProxyProviderOptions>(std::move(entries));
  }
  return o;
}

ProfileOverrides ProfileOverrides::safeFromJson(const Json& json) {
  return decodeSalvaging<ProfileOverrides>("profile overrides", json, &ProfileOverrides::fromJson);
}

Json ProfileOverrides::toJson() const {
  Json out = Json::object();
  out["dns"] = dns.toJson();
  out["dns-override-keys"] = overrideKeysJson(dnsOverrideKeys);
  out["ntp"] = ntp.toJson();
  out["ntp-override-keys"] = overrideKeysJson(ntpOverrideKeys);
  out["sniffer"] = sniffer.toJson();
  out["sniffer-override-keys"] = overrideKeysJson(snifferOverrideKeys);
  out["tun"] = tun.toJson();
  out["tun-override-keys"] = overrideKeysJson(tunOverrideKeys);
  Json providers = Json::object();
  for (const auto& [name, options] : proxyProviders) providers[name] = options.toJson();
  out["proxy-providers"] = std::move(providers);
  return out;
}

// Starts from the app's TUN JSON and copies in only the profile's keys in force, so where both put
// a key in force the profile's value wins. Example: app keys {mtu, gso} and profile keys {gso,
// dnsHijack} give {mtu, gso, dnsHijack}, with gso's value taken from the profile.
ProfileOverrides ProfileOverrides::overAppTun(const ProfileTun& appTun, const Set<TunOverrideKey>& appKeys) const {
  Json own = tun.toJson();
  Json merged = appTun.toJson();
  for (TunOverrideKey key : tunOverrideKeys) {
    std::string name(overrideKey(key));
    merged[name] = own[name];
  }
  std::vector<TunOverrideKey> keys = appKeys.items();
  for (TunOverrideKey key : tunOverrideKeys) keys.push_back(key);  // the set drops repeats
  ProfileOverrides out = *this;
  out.tun = ProfileTun::fromJson(merged);
  out.tunOverrideKeys = Set<TunOverrideKey>(std::move(keys));
  return out;
}

// Unlike NTP and the sniffer, DNS counts as enabled when its enable key is not in force. Only an
// enable key in force together with dns.enable false turns it off.
bool ProfileOverrides::customDnsEnabled() const {
  return dnsOverrideKeys.contains(DnsOverrideKey::enable) ? dns.enable : true;
}

bool ProfileOverrides::customNtpEnabled() const {
  // Needs both the enable key in force and ntp.enable true, so an empty key set gives false.
  return ntpOverrideKeys.contains(NtpOverrideKey::enable) && ntp.enable;
}

bool ProfileOverrides::customSnifferEnabled() const {
  return snifferOverrideKeys.contains(SnifferOverrideKey::enable) && sniffer.enable;
}

const ProfileOverrides& defaultProfileOverrides() {
  static const ProfileOverrides overrides;
  return overrides;
}

}  // namespace zorvik

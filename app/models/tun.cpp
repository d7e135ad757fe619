/*
 * Converts the tun, sniffer and ntp records to and from kebab-case JSON maps. In each fromJson,
 * the fallback passed to each read matches that member's default in the record, and each toJson
 * writes every key its fromJson reads. The safe readers hand fromJson to decodeSalvaging, so one
 * damaged key loses only itself and a warning is logged. The default accessors at the end each
 * hold one shared instance, which ProfileTun and Ntp decoding also use for fallbacks.
 */
#include "app/models/tun.h"

#include <algorithm>

#include "app/models/internal/section_read.h"
#include "app/models/tolerant_decode.h"

namespace zorvik {

using namespace section;

// For example, 0 or -5 give 9000, 576 gives 1280, 1500 stays as it is, and 70000 gives 65535.
std::int64_t Tun::clampMtu(std::int64_t mtu) {
  if (mtu < 1) return 9000;
  return std::clamp<std::int64_t>(mtu, 1280, 65535);
}

Tun Tun::fromJson(const Json& json) {
  Tun t;
  t.enable = readBool(json, "enable", false);
  t.device = readText(json, "device", "Zorvik");
  t.stack = readWire(json, "stack", TunStack::mips);
  t.routeAddress = readTextList(json, "route-address", {});
  // The value is clamped while reading, so a stored out-of-range mtu is corrected quietly instead
  // of failing the decode.
  t.mtu = clampMtu(readInt(json, "mtu", 9000));
  t.congestionController = readText(json, "congestion-controller", "cubic");
  // An explicit empty string also falls back, so a decoded Tun never holds an empty controller.
  if (t.congestionController.empty()) t.congestionController = "cubic";
  t.routeExcludeAddress = readTextList(json, "route-exclude-address", {});
  return t;
}

Tun Tun::safeFormJson(const Json& json) {
  // Null skips decodeSalvaging and its warning. Any other value that fails is salvaged if it is a
  // map and otherwise rethrown to the caller.
  if (json.is_null()) return defaultTun();
  return decodeSalvaging<Tun>("tun config", json, &Tun::fromJson);
}

Json Tun::toJson() const {
  Json out = Json::object();
  out["enable"] = enable;
  out["device"] = device;
  out["stack"] = enumWireName(stack);
  out["route-address"] = textListJson(routeAddress);
  out["mtu"] = mtu;
  out["congestion-controller"] = congestionController;
  out["route-exclude-address"] = textListJson(routeExcludeAddress);
  return out;
}

// Only these four keys go out; the mtu, congestion controller and route lists of Tun are not part
// of this map.
Json Tun::coreJson() const {
  Json out = Json::object();
  out["enable"] = enable;
  out["device"] = device;
  out["stack"] = enumWireName(stack);
  out["auto-route"] = true;
  return out;
}

ProfileTun ProfileTun::fromJson(const Json& json) {
  ProfileTun t;
  // Unlike Tun, mtu is not clamped here and an empty controller is kept as read.
  t.mtu = readInt(json, "mtu", 9000);
  t.congestionController = readText(json, "congestion-controller", "cubic");
  t.strictRoute = readBool(json, "strict-route", false);
  t.routeAddress = readTextList(json, "route-address", {});
  t.routeExcludeAddress = readTextList(json, "route-exclude-address", {});
  // The fallback is the shared default's list, {"any:53"}, not an empty list.
  t.dnsHijack = readTextList(json, "dns-hijack", defaultProfileTun().dnsHijack);
  t.udpTimeout = readInt(json, "udp-timeout", 300);
  t.disableIcmpForwarding = readBool(json, "disable-icmp-forwarding", false);
  t.gso = readBool(json, "gso", false);
  t.includeInterface = readTextList(json, "include-interface", {});
  t.excludeInterface = readTextList(json, "exclude-interface", {});
  t.includeUid = readIntList(json, "include-uid");
  t.excludeUid = readIntList(json, "exclude-uid");
  t.excludeSrcPort = readIntList(json, "exclude-src-port");
  t.excludeDstPort = readIntList(json, "exclude-dst-port");
  return t;
}

ProfileTun ProfileTun::safeFromJson(const Json& json) {
  // There is no null shortcut here, so null input goes through decodeSalvaging like any other
  // value.
  return decodeSalvaging<ProfileTun>("tun override", json, &ProfileTun::fromJson);
}

Json ProfileTun::toJson() const {
  Json out = Json::object();
  out["mtu"] = mtu;
  out["congestion-controller"] = congestionController;
  out["strict-route"] = strictRoute;
  out["route-address"] = textListJson(routeAddress);
  out["route-exclude-address"] = textListJson(routeExcludeAddress);
  out["dns-hijack"] = textListJson(dnsHijack);
  out["udp-timeout"] = udpTimeout;
  out["disable-icmp-forwarding"] = disableIcmpForwarding;
  out["gso"] = gso;
  out["include-interface"] = textListJson(includeInterface);
  out["exclude-interface"] = textListJson(excludeInterface);
  out["include-uid"] = intListJson(includeUid);
  out["exclude-uid"] = intListJson(excludeUid);
  out["exclude-src-port"] = intListJson(excludeSrcPort);
  out["exclude-dst-port"] = intListJson(excludeDstPort);
  return out;
}

SnifferConfig SnifferConfig::fromJson(const Json& json) {
  SnifferConfig c;
  // Ports is optional, but when present it must be a list. Strings are kept, numbers go through
  // Number::toString and anything else through jsonText, so no single item fails the decode.
  if (const Json* ports = present(json, "ports")) {
    if (!ports->is_array()) fail("ports", "a list", *ports);
    std::vector<std::string> items;
    for (const auto& item : *ports) {
      Number number;
      if (item.is_string()) {
        items.push_back(item.get<std::string>());
      } else if (jsonNumber(item, number)) {
        items.push_back(number.toString());
      } else {
        items.push_back(jsonText(item));
      }
    }
    c.ports = List<std::string>(std::move(items));
  }
  // An absent key stays unset, and toJson then leaves it out.
  c.overrideDest = readOptionalBool(json, "override-destination");
  return c;
}

Json SnifferConfig::toJson() const {
  Json out = Json::object();
  out["ports"] = textListJson(ports);
  if (overrideDest) out["override-destination"] = *overrideDest;
  return out;
}

Sniffer Sniffer::fromJson(const Json& json) {
  Sniffer s;
  s.enable = readBool(json, "enable", false);
  s.overrideDest = readBool(json, "override-destination", true);
  s.forceDnsMapping = readBool(json, "force-dns-mapping", true);
  s.parsePureIp = readBool(json, "parse-pure-ip", true);
  s.forceDomain = readTextList(json, "force-domain", {});
  s.skipDomain = readTextList(json, "skip-domain", {});
  s.skipSrcAddress = readTextList(json, "skip-src-address", {});
  s.skipDstAddress = readTextList(json, "skip-dst-address", {});
  // A non-map protocol entry fails the whole read. Under safeSnifferFromJson the salvage then
  // drops just that entry and reports it as "sniff.<name>".
  if (const Json* sniff = readObject(json, "sniff")) {
    std::vector<std::pair<std::string, SnifferConfig>> entries;
    for (auto it = sniff->begin(); it != sniff->end(); ++it) {
      if (!it->is_object()) fail("sniff", "a map of maps", *it);
      entries.emplace_back(it.key(), SnifferConfig::fromJson(*it));
    }
    s.sniff = Map<std::string, SnifferConfig>(std::move(entries));
  }
  return s;
}

Sniffer Sniffer::safeSnifferFromJson(const Json& json) {
  return decodeSalvaging<Sniffer>("sniffer config", json, &Sniffer::fromJson);
}

Json Sniffer::toJson() const {
  Json out = Json::object();
  out["enable"] = enable;
  out["override-destination"] = overrideDest;
  out["force-dns-mapping"] = forceDnsMapping;
  out["parse-pure-ip"] = parsePureIp;
  out["force-domain"] = textListJson(forceDomain);
  out["skip-domain"] = textListJson(skipDomain);
  out["skip-src-address"] = textListJson(skipSrcAddress);
  out["skip-dst-address"] = textListJson(skipDstAddress);
  Json protocols = Json::object();
  // "sniff" is always written, as an empty map when there are no protocols.
  for (const auto& [name, config] : sniff) protocols[name] = config.toJson();
  out["sniff"] = std::move(protocols);
  return out;
}

Ntp Ntp::fromJson(const Json& json) {
  Ntp n;
  n.enable = readBool(json, "enable", false);
  // The server fallback comes from the shared default record. Port and interval are taken as read,
  // with no range checks.
  n.server = readText(json, "server", defaultNtp().server);
  n.port = readInt(json, "port", 123);
  n.interval = readInt(json, "interval", 30);
  n.dialerProxy = readText(json, "dialer-proxy", "");
  n.writeToSystem = readBool(json, "write-to-system", false);
  return n;
}

Ntp Ntp::safeNtpFromJson(const Json& json) { return decodeSalvaging<Ntp>("ntp config", json, &Ntp::fromJson); }

Json Ntp::toJson() const {
  Json out = Json::object();
  out["enable"] = enable;
  out["server"] = server;
  out["port"] = port;
  out["interval"] = interval;
  out["dialer-proxy"] = dialerProxy;
  out["write-to-system"] = writeToSystem;
  return out;
}

const Tun& defaultTun() {
  // These are function-local statics: built once on first use, with initialization the language
  // makes thread-safe, and shared by reference.
  static const Tun tun;
  return tun;
}
const ProfileTun& defaultProfileTun() {
  static const ProfileTun tun;
  return tun;
}
const Sniffer& defaultSniffer() {
  static const Sniffer sniffer;
  return sniffer;
}
const Ntp& defaultNtp() {
  static const Ntp ntp;
  return ntp;
}

}  // namespace zorvik

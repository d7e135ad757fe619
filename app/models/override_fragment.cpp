/*
 * Builds override fragments by rendering a record into a JSON view and copying out the chosen
 * keys, nested under a parent key where a key lies inside one. Editing goes the other way.
 * applyYaml parses the YAML and writes each known key into a working copy of the view, then the
 * record's strict fromJson rebuilds the record, so a value of the wrong kind throws and the input
 * record is left as it was. DNS policy maps are split into lists for the view and joined back into
 * text before reading. The merge functions lay a fragment over a profile's raw section, going one
 * level deeper for "fallback-filter" and "sniff".
 */
#include "app/models/override_fragment.h"

#include <cctype>
#include <functional>
#include <optional>
#include <vector>

#include "app/common/format_error.h"
#include "app/common/yaml.h"

namespace zorvik {

namespace {

template <class K>
Json fragmentOf(const Json& view, const Set<K>& keys) {
  Json out = Json::object();
  for (K key : enumValues<K>()) {
    if (!keys.contains(key)) continue;
    std::string name(overrideKey(key));
    auto parent = overrideParent(key);
    if (!parent) {
      auto it = view.find(name);
      out[name] = it == view.end() ? Json(nullptr) : *it;
      continue;
    }
    std::string p(*parent), field(overrideField(key));
    // The parent map is created once; each of its chosen fields is then added to it.
    if (!out.contains(p)) out[p] = Json::object();
    const Json& inner = view.at(p);
    auto it = inner.find(field);
    out[p][field] = it == inner.end() ? Json(nullptr) : *it;
  }
  return out;
}

// Runs of separators collapse, so "a, b" and "a;;b" both give two pieces.
bool isSeparator(char c) { return c == ',' || c == ' ' || c == ';'; }

// The policy maps are replaced by their split form so that entries naming several servers show as
// YAML lists.
Json dnsView(const Dns& dns) {
  Json view = dns.toJson();
  view["fallback-filter"] = dns.fallbackFilter.toJson();
  view["nameserver-policy"] = fragment_detail::splitPolicyServers(dns.nameserverPolicy);
  view["proxy-server-nameserver-policy"] = fragment_detail::splitPolicyServers(dns.proxyServerNameserverPolicy);
  return view;
}

// The view's "sniff" always holds exactly HTTP, TLS and QUIC, each with its stored settings or a
// default SnifferConfig. Other protocol names stored in the record are dropped from the view.
Json snifferView(const Sniffer& sniffer) {
  Json view = sniffer.toJson();
  Json sniff = Json::object();
  for (const char* name : {"HTTP", "TLS", "QUIC"}) {
    const SnifferConfig* config = sniffer.sniff.find(name);
    sniff[name] = config ? config->toJson() : SnifferConfig{}.toJson();
  }
  view["sniff"] = std::move(sniff);
  return view;
}

std::string upper(std::string text) {
  // The cast to unsigned char keeps std::toupper defined for bytes above 127.
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Text comes out without quotes, null as "null", and every other kind as its JSON text.
std::string textForm(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "null";
  return jsonText(value);
}

// Applies the parsed text onto the working view; none when the text holds
// nothing.
template <class K>
std::optional<Set<K>> applyYaml(std::string_view text, Json& working, const std::string& label,
                                const std::function<std::optional<std::string>(const std::string&)>& normalize) {
  // Text that parses to null, such as empty text, gives nullopt, and the caller returns the record
  // unchanged.
  Json parsed = loadPlainYaml(text);
  if (parsed.is_null()) return std::nullopt;
  if (!parsed.is_object()) throw FormatError("The override must be a map of " + label + " keys");

  // Collects each distinct parent name once, in the order the enum first reaches it.
  std::vector<std::string> parents;
  for (K key : enumValues<K>()) {
    auto parent = overrideParent(key);
    if (!parent) continue;
    std::string p(*parent);
    bool known = false;
    for (const auto& seen : parents) known = known || seen == p;
    if (!known) parents.push_back(p);
  }
  Json copies = Json::object();
  // Nested values are written into these copies of the parent maps and only copied back over
  // working after every key has been taken.
  for (const auto& p : parents) copies[p] = working.at(p);

  std::vector<K> applied;
  auto take = [&](const std::string& path, const Json& value) {
    // The path must name an override key exactly, e.g. "fallback-filter.geoip" for a nested field;
    // an unknown path throws with the path in the message.
    std::optional<K> found = overrideKeyNamed<K>(path);
    if (!found) throw FormatError("Unknown " + label + " key: " + path);
    applied.push_back(*found);
    if (auto parent = overrideParent(*found)) {
      copies[std::string(*parent)][std::string(overrideField(*found))] = value;
    } else {
      working[path] = value;
    }
  };
  for (auto it = parsed.begin(); it != parsed.end(); ++it) {
    const std::string& key = it.key();
    bool isParent = false;
    for (const auto& p : parents) isParent = isParent || p == key;
    if (!isParent) {
      take(key, *it);
      continue;
    }
    // A parent given as anything but a map, including null, throws instead of being taken as a
    // value.
    if (!it->is_object()) throw FormatError(key + " must be a map");
    for (auto inner = it->begin(); inner != it->end(); ++inner) {
      std::string field = inner.key();
      // Only nested field names are normalized. For the sniffer, "sniff: {tls: ...}" becomes the
      // path "sniff.TLS".
      if (normalize) {
        if (auto normalized = normalize(field)) field = *normalized;
      }
      take(key + "." + field, *inner);
    }
  }
  for (const auto& p : parents) working[p] = copies[p];
  return Set<K>(std::move(applied));
}

}  // namespace

namespace fragment_detail {

Json splitPolicyServers(const Map<std::string, std::string>& policy) {
  Json out = Json::object();
  for (const auto& [matcher, servers] : policy) {
    std::vector<std::string> pieces;
    std::size_t at = 0;
    while (at < servers.size()) {
      while (at < servers.size() && isSeparator(servers[at])) ++at;
      std::size_t end = at;
      while (end < servers.size() && !isSeparator(servers[end])) ++end;
      if (end > at) pieces.push_back(servers.substr(at, end - at));
      at = end;
    }
    if (pieces.size() >= 2) {
      out[matcher] = pieces;
    } else {
      out[matcher] = servers;
    }
  }
  return out;
}

Json joinPolicyServers(const Json& value) {
  // A non-map is returned as it is; the DNS reader then decides whether to accept it.
  if (!value.is_object()) return value;
  Json out = Json::object();
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it->is_array()) {
      std::string joined;
      for (std::size_t i = 0; i < it->size(); ++i) {
        if (i > 0) joined += ", ";
        joined += textForm((*it)[i]);
      }
      // List items are joined with ", " after textForm, so ["a", "b"] becomes "a, b" and a number
      // item becomes its JSON text. A split and join turns "a;b" into "a, b".
      out[it.key()] = joined;
    } else {
      // A single value is also turned into text, so a number value is accepted later by the
      // text-map reader.
      out[it.key()] = textForm(*it);
    }
  }
  return out;
}

}  // namespace fragment_detail

// DNS and sniffer fragments come from their views; NTP and tun use their records' toJson directly.
Json overrideJson(const Dns& dns, const Set<DnsOverrideKey>& keys) { return fragmentOf(dnsView(dns), keys); }
Json overrideJson(const Sniffer& sniffer, const Set<SnifferOverrideKey>& keys) {
  return fragmentOf(snifferView(sniffer), keys);
}
Json overrideJson(const Ntp& ntp, const Set<NtpOverrideKey>& keys) { return fragmentOf(ntp.toJson(), keys); }
Json overrideJson(const ProfileTun& tun, const Set<TunOverrideKey>& keys) { return fragmentOf(tun.toJson(), keys); }

std::string overrideYaml(const Dns& dns, const Set<DnsOverrideKey>& keys) {
  return yaml().writeYaml(overrideJson(dns, keys));
}
std::string overrideYaml(const Sniffer& sniffer, const Set<SnifferOverrideKey>& keys) {
  return yaml().writeYaml(overrideJson(sniffer, keys));
}
std::string overrideYaml(const Ntp& ntp, const Set<NtpOverrideKey>& keys) {
  return yaml().writeYaml(overrideJson(ntp, keys));
}

AppliedOverride<Dns, DnsOverrideKey> applyOverrideYaml(const Dns& dns, std::string_view text) {
  // No normalizer is given, so DNS field names must be written exactly.
  Json working = dnsView(dns);
  auto keys = applyYaml<DnsOverrideKey>(text, working, "DNS", nullptr);
  if (!keys) return {dns, {}};
  // Both policy maps are joined even when the text did not touch them, because the view had split
  // them and Dns::fromJson reads only text maps.
  for (const char* key : {"nameserver-policy", "proxy-server-nameserver-policy"}) {
    working[key] = fragment_detail::joinPolicyServers(working[key]);
  }
  return {Dns::fromJson(working), *keys};
}

AppliedOverride<Ntp, NtpOverrideKey> applyOverrideYaml(const Ntp& ntp, std::string_view text) {
  Json working = ntp.toJson();
  auto keys = applyYaml<NtpOverrideKey>(text, working, "NTP", nullptr);
  if (!keys) return {ntp, {}};
  return {Ntp::fromJson(working), *keys};
}

AppliedOverride<Sniffer, SnifferOverrideKey> applyOverrideYaml(const Sniffer& sniffer, std::string_view text) {
  Json working = snifferView(sniffer);
  // Sniffer field names are uppercased so any spelling of a protocol matches the view's HTTP, TLS
  // and QUIC.
  auto keys = applyYaml<SnifferOverrideKey>(text, working, "sniffer",
                                            [](const std::string& field) { return upper(field); });
  if (!keys) return {sniffer, {}};
  return {Sniffer::fromJson(working), *keys};
}

Json mergeDnsOverride(const Json& section, const Json& fragment) {
  // A section that is no map is replaced by an empty map before the fragment is laid over it.
  Json out = section.is_object() ? section : Json::object();
  for (auto it = fragment.begin(); it != fragment.end(); ++it) {
    auto current = out.find(it.key());
    // Fallback-filter fields are merged one by one only when both sides are maps, so fields the
    // fragment lacks keep the profile's values. In any other case the fragment's value replaces
    // the whole key.
    if (it.key() == "fallback-filter" && current != out.end() && current->is_object() && it->is_object()) {
      Json merged = *current;
      for (auto inner = it->begin(); inner != it->end(); ++inner) merged[inner.key()] = *inner;
      out[it.key()] = std::move(merged);
    } else {
      out[it.key()] = *it;
    }
  }
  return out;
}

namespace {

// A non-empty "sniff" map wins. Otherwise the older "sniffing" list is turned into a map: ["tls"]
// with "port-whitelist" [443] gives {"TLS": {"ports": [443]}}. With neither, the result is an
// empty map.
Json rawSniff(const Json& section) {
  auto sniff = section.find("sniff");
  if (sniff != section.end() && sniff->is_object() && !sniff->empty()) return *sniff;
  auto sniffing = section.find("sniffing");
  if (sniffing == section.end() || !sniffing->is_array()) return Json::object();
  auto ports = section.find("port-whitelist");
  Json settings = Json::object();
  if (ports != section.end() && ports->is_array()) settings["ports"] = *ports;
  Json out = Json::object();
  for (const auto& item : *sniffing) out[upper(textForm(item))] = settings;
  return out;
}

}  // namespace

Json mergeSnifferOverride(const Json& section, const Json& fragment) {
  Json base = section.is_object() ? section : Json::object();
  Json out = base;
  for (auto it = fragment.begin(); it != fragment.end(); ++it) {
    // Every key other than a map-valued "sniff" simply replaces the section's value.
    if (it.key() != "sniff" || !it->is_object()) {
      out[it.key()] = *it;
      continue;
    }
    std::vector<std::string> given;
    for (auto inner = it->begin(); inner != it->end(); ++inner) given.push_back(upper(inner.key()));
    Json merged = Json::object();
    Json before = rawSniff(base);
    for (auto entry = before.begin(); entry != before.end(); ++entry) {
      bool replaced = false;
      // A profile entry is dropped when a fragment entry has the same name regardless of case, so
      // base "tls" and fragment "TLS" leave only "TLS".
      for (const auto& name : given) replaced = replaced || name == upper(entry.key());
      if (!replaced) merged[entry.key()] = *entry;
    }
    for (auto inner = it->begin(); inner != it->end(); ++inner) merged[inner.key()] = *inner;
    // The merged "sniff" is built from the base even when the base used the "sniffing" list. That
    // list and "port-whitelist" stay in the output as they were.
    out["sniff"] = std::move(merged);
  }
  return out;
}

SnifferConfig sniffOf(const Sniffer& sniffer, SnifferOverrideKey key) {
  // The key's field name is the protocol name used for the lookup.
  const SnifferConfig* config = sniffer.sniff.find(std::string(overrideField(key)));
  return config ? *config : SnifferConfig{};
}

Sniffer withSniff(const Sniffer& sniffer, SnifferOverrideKey key, const SnifferConfig& config) {
  // copyWith changes a copy, so the given sniffer is left as it was.
  return copyWith(sniffer, [&](Sniffer& s) { s.sniff = s.sniff.with(std::string(overrideField(key)), config); });
}

}  // namespace zorvik

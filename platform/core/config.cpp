/*
 * Turns a parsed configuration document into a checked CoreConfig, or throws ConfigRejected with a
 * message naming the first bad entry. fromDocument reads the scalar settings, then providers,
 * proxies, proxy groups and rules, in that order, because later sections refer to earlier ones.
 * Proxy and group names share one set, so none may repeat another or a built-in outbound. Group
 * members are resolved only after every group is read, so a group may name a later one. Rules are
 * checked last against all of these, and the lookup methods scan their lists and return the first
 * entry with the name.
 */
#include "platform/core/config.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace corvane {
namespace {

// Outbounds that exist without being declared; no proxy or group may take these names.
const std::set<std::string> kBuiltins = {"DIRECT", "REJECT", "REJECT-DROP", "PASS", "COMPATIBLE",
                                         "GLOBAL"};
const std::set<std::string> kGroupTypes = {"select", "url-test", "fallback", "load-balance",
                                           "relay"};
// Rule kinds are compared after upper-casing, so "domain,..." counts as DOMAIN.
const std::set<std::string> kRuleKinds = {
    "DOMAIN",     "DOMAIN-SUFFIX", "DOMAIN-KEYWORD", "DOMAIN-REGEX", "GEOSITE",  "GEOIP",
    "IP-CIDR",    "IP-CIDR6",      "IP-SUFFIX",      "IP-ASN",       "SRC-IP-CIDR", "SRC-PORT",
    "DST-PORT",   "IN-PORT",       "PROCESS-NAME",   "PROCESS-PATH", "NETWORK",  "RULE-SET",
    "AND",        "OR",            "NOT",            "SUB-RULE",     "UID",      "MATCH"};

std::string trim(std::string s) {
  auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
  // The reverse iterator's base() points just past the last non-space, so everything after it
  // goes; an all-space string becomes empty.
  s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
  return s;
}

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Returns the value only when the key holds non-empty text; `where` starts the rejection message,
// as in "proxy a needs a text \"type\"".
std::string textField(const Json& obj, const char* key, const std::string& where) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string() || it->get<std::string>().empty()) {
    throw ConfigRejected(where + " needs a text \"" + key + "\"");
  }
  return it->get<std::string>();
}

// A missing or null key gives an empty list; any non-text element rejects the whole list.
std::vector<std::string> textList(const Json& obj, const char* key, const std::string& where) {
  std::vector<std::string> out;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return out;
  if (!it->is_array()) throw ConfigRejected(where + ": \"" + key + "\" must be a list");
  for (const auto& v : *it) {
    if (!v.is_string()) throw ConfigRejected(where + ": \"" + key + "\" must list texts");
    out.push_back(v.get<std::string>());
  }
  return out;
}

// Splits on commas outside parentheses, so logic rules keep their payload.
std::vector<std::string> splitRule(const std::string& line) {
  // For "AND,((DOMAIN,a),(NETWORK,udp)),DIRECT", commas inside parentheses are kept, giving three
  // trimmed parts: AND, ((DOMAIN,a),(NETWORK,udp)) and DIRECT.
  std::vector<std::string> parts;
  std::string cur;
  int depth = 0;
  for (char c : line) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      parts.push_back(trim(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  // The last part has no comma after it, so it is added here; a line without commas yields one
  // part.
  parts.push_back(trim(cur));
  return parts;
}

}  // namespace

bool isBuiltinOutbound(const std::string& name) { return kBuiltins.count(name) != 0; }

// Known types map through the table; any other non-empty type only gets its first letter
// upper-cased, so "custom" becomes "Custom".
std::string coreTypeName(const std::string& type) {
  static const std::vector<std::pair<std::string, std::string>> names = {
      {"select", "Selector"},   {"url-test", "URLTest"},     {"fallback", "Fallback"},
      {"load-balance", "LoadBalance"}, {"relay", "Relay"},   {"direct", "Direct"},
      {"reject", "Reject"},     {"ss", "Shadowsocks"},       {"ssr", "ShadowsocksR"},
      {"vmess", "Vmess"},       {"vless", "Vless"},          {"trojan", "Trojan"},
      {"socks5", "Socks5"},     {"http", "Http"},            {"snell", "Snell"},
      {"hysteria", "Hysteria"}, {"hysteria2", "Hysteria2"},  {"tuic", "Tuic"},
      {"wireguard", "WireGuard"}, {"ssh", "Ssh"},            {"anytls", "AnyTLS"},
      {"dns", "Dns"}};
  for (const auto& [k, v] : names) {
    if (k == type) return v;
  }
  if (type.empty()) return type;
  std::string out = type;
  out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

std::optional<RuleDef> parseRuleLine(const std::string& raw) {
  std::string line = trim(raw);
  if (line.empty()) return std::nullopt;
  auto parts = splitRule(line);
  RuleDef r;
  // line keeps the trimmed text as written, while kind is upper-cased.
  r.line = line;
  r.kind = upper(parts[0]);
  if (!kRuleKinds.count(r.kind)) return std::nullopt;
  if (r.kind == "MATCH") {
    if (parts.size() < 2 || parts[1].empty()) return std::nullopt;
    r.target = parts[1];
    return r;
  }
  if (parts.size() < 3 || parts[1].empty() || parts[2].empty()) return std::nullopt;
  r.payload = parts[1];
  r.target = parts[2];
  for (std::size_t i = 3; i < parts.size(); ++i) {
    if (parts[i] == "no-resolve") r.noResolve = true;
  }
  return r;
}

// The pointer refers into proxies and stays valid only while that vector is not changed.
const ProxyDef* CoreConfig::proxy(const std::string& name) const {
  for (const auto& p : proxies) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

const GroupDef* CoreConfig::group(const std::string& name) const {
  for (const auto& g : groups) {
    if (g.name == name) return &g;
  }
  return nullptr;
}

const ProviderDef* CoreConfig::provider(const std::string& name) const {
  for (const auto& p : providers) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// Provider names do not count here; only built-ins, proxies and groups can be rule targets or
// group members.
bool CoreConfig::knows(const std::string& name) const {
  return isBuiltinOutbound(name) || proxy(name) != nullptr || group(name) != nullptr;
}

CoreConfig CoreConfig::fromDocument(const Json& doc) {
  if (!doc.is_object()) throw ConfigRejected("configuration is not a mapping");
  CoreConfig cfg;
  cfg.document = doc;
  std::set<std::string> names;

  if (auto it = doc.find("mixed-port"); it != doc.end() && !it->is_null()) {
    // The range is checked on the 64-bit value before narrowing to int, so 70000 is rejected
    // rather than truncated.
    if (!it->is_number_integer() || it->get<long long>() < 0 || it->get<long long>() > 65535) {
      throw ConfigRejected("\"mixed-port\" must be a port number");
    }
    cfg.mixedPort = it->get<int>();
  }
  if (auto it = doc.find("mode"); it != doc.end() && !it->is_null()) {
    // Mode is case-insensitive and stored lower-cased; a non-text value becomes empty and is
    // rejected.
    std::string mode = it->is_string() ? it->get<std::string>() : "";
    std::transform(mode.begin(), mode.end(), mode.begin(), ::tolower);
    if (mode != "rule" && mode != "global" && mode != "direct") {
      throw ConfigRejected("\"mode\" must be rule, global or direct");
    }
    cfg.mode = mode;
  }
  // A log-level that is not text is ignored rather than rejected.
  if (auto it = doc.find("log-level"); it != doc.end() && it->is_string()) {
    cfg.logLevel = it->get<std::string>();
  }

  // A missing or null section reads as an empty list, so the loop over it does nothing.
  auto listOf = [&doc](const char* key) -> Json {
    auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) return Json::array();
    if (!it->is_array()) throw ConfigRejected(std::string("\"") + key + "\" must be a list");
    return *it;
  };

  // Both provider kinds share one loop and one list, and isRule tells them apart.
  for (const auto& [key, isRule] : {std::pair{"proxy-providers", false},
                                    std::pair{"rule-providers", true}}) {
    auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) continue;
    if (!it->is_object()) throw ConfigRejected(std::string("\"") + key + "\" must be a mapping");
    for (const auto& [name, body] : it->items()) {
      std::string where = std::string(isRule ? "rule provider " : "proxy provider ") + name;
      if (!body.is_object()) throw ConfigRejected(where + " must be a mapping");
      ProviderDef p;
      p.name = name;
      p.isRule = isRule;
      p.vehicle = textField(body, "type", where);
      if (p.vehicle != "http" && p.vehicle != "file" && p.vehicle != "inline") {
        throw ConfigRejected(where + ": unknown type " + p.vehicle);
      }
      // http needs a url and file needs a path; inline needs neither, and path stays optional for
      // http.
      if (p.vehicle == "http") p.url = textField(body, "url", where);
      if (auto pt = body.find("path"); pt != body.end() && pt->is_string()) p.path = *pt;
      if (p.vehicle == "file" && p.path.empty()) throw ConfigRejected(where + " needs a \"path\"");
      if (isRule) {
        // Rule providers default to classical behavior and yaml format when those keys are absent.
        p.behavior = body.value("behavior", std::string("classical"));
        if (p.behavior != "domain" && p.behavior != "ipcidr" && p.behavior != "classical") {
          throw ConfigRejected(where + ": unknown behavior " + p.behavior);
        }
        p.format = body.value("format", std::string("yaml"));
        if (p.format != "yaml" && p.format != "text" && p.format != "mrs") {
          throw ConfigRejected(where + ": unknown format " + p.format);
        }
      }
      p.raw = body;
      cfg.providers.push_back(std::move(p));
    }
  }

  for (const auto& item : listOf("proxies")) {
    if (!item.is_object()) throw ConfigRejected("every proxy must be a mapping");
    ProxyDef p;
    p.name = textField(item, "name", "proxy");
    p.type = textField(item, "type", "proxy " + p.name);
    // The shared names set rejects a proxy that repeats a built-in or an earlier proxy; groups
    // check against the same set.
    if (isBuiltinOutbound(p.name) || !names.insert(p.name).second) {
      throw ConfigRejected("duplicate proxy name " + p.name);
    }
    // direct, reject and dns proxies need no server; all other types need a text server and a port
    // given as a number or text.
    if (p.type != "direct" && p.type != "reject" && p.type != "dns") {
      textField(item, "server", "proxy " + p.name);
      auto port = item.find("port");
      if (port == item.end() || !(port->is_number_integer() || port->is_string())) {
        throw ConfigRejected("proxy " + p.name + " needs a \"port\"");
      }
    }
    p.raw = item;
    cfg.proxies.push_back(std::move(p));
  }

  for (const auto& item : listOf("proxy-groups")) {
    if (!item.is_object()) throw ConfigRejected("every proxy group must be a mapping");
    GroupDef g;
    g.name = textField(item, "name", "proxy group");
    std::string where = "proxy group " + g.name;
    g.type = textField(item, "type", where);
    if (!kGroupTypes.count(g.type)) throw ConfigRejected(where + ": unknown type " + g.type);
    if (isBuiltinOutbound(g.name) || !names.insert(g.name).second) {
      throw ConfigRejected("duplicate proxy name " + g.name);
    }
    g.members = textList(item, "proxies", where);
    g.use = textList(item, "use", where);
    // A group needs explicit members, providers, or one of the include-all flags set to true.
    if (g.members.empty() && g.use.empty() && !item.value("include-all", false) &&
        !item.value("include-all-proxies", false)) {
      throw ConfigRejected(where + " has no members");
    }
    if (auto u = item.find("url"); u != item.end() && u->is_string()) g.testUrl = *u;
    if (auto h = item.find("hidden"); h != item.end() && h->is_boolean()) g.hidden = *h;
    if (auto i = item.find("icon"); i != item.end() && i->is_string()) g.icon = *i;
    cfg.groups.push_back(std::move(g));
  }
  // Members are checked only now, after all groups are known, so a group can list a group declared
  // after it.
  for (auto& g : cfg.groups) {
    for (const auto& m : g.members) {
      if (!cfg.knows(m)) throw ConfigRejected("proxy group " + g.name + ": unknown member " + m);
    }
    for (const auto& u : g.use) {
      const ProviderDef* p = cfg.provider(u);
      if (p == nullptr || p->isRule) {
        throw ConfigRejected("proxy group " + g.name + ": unknown provider " + u);
      }
    }
    // Any group whose proxies list is empty, whether it set include-all or only use, gets every
    // declared proxy in document order, or DIRECT when there are none.
    if (g.members.empty()) {  // "include-all": every proxy of the document
      for (const auto& p : cfg.proxies) g.members.push_back(p.name);
      if (g.members.empty()) g.members.push_back("DIRECT");
    }
  }

  int index = 0;
  for (const auto& item : listOf("rules")) {
    // index counts from 1, matching how a reader numbers the rules in messages.
    ++index;
    if (!item.is_string()) throw ConfigRejected("rule " + std::to_string(index) + " is not text");
    auto rule = parseRuleLine(item.get<std::string>());
    if (!rule) throw ConfigRejected("rule " + std::to_string(index) + " is malformed: " +
                                    item.get<std::string>());
    if (!cfg.knows(rule->target)) {
      throw ConfigRejected("rule " + std::to_string(index) + ": unknown target " + rule->target);
    }
    // A RULE-SET payload must name a rule provider; a proxy provider of that name does not count.
    if (rule->kind == "RULE-SET") {
      const ProviderDef* p = cfg.provider(rule->payload);
      if (p == nullptr || !p->isRule) {
        throw ConfigRejected("rule " + std::to_string(index) + ": unknown rule set " +
                             rule->payload);
      }
    }
    cfg.rules.push_back(std::move(*rule));
  }
  return cfg;
}

}  // namespace corvane

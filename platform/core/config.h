// The configuration the core runs: proxies, groups, rules and providers read
// from a Clash-format document, checked as a whole. A broken document is
// refused with ConfigRejected and the running configuration stays as it was.
// Plain value; built and used on the core's one thread.
//
//   CoreConfig cfg = CoreConfig::fromDocument(parseYaml(text));  // may throw
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {

using Json = nlohmann::ordered_json;

class ConfigRejected : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ProxyDef {
  std::string name;
  std::string type;  // as written: "ss", "socks5", "direct", ...
  Json raw;
};

struct GroupDef {
  std::string name;
  std::string type;  // "select", "url-test", "fallback", "load-balance", "relay"
  std::vector<std::string> members;
  std::vector<std::string> use;
  std::string testUrl;
  bool hidden = false;
  std::string icon;
};

struct RuleDef {
  std::string kind;     // upper case: "DOMAIN-SUFFIX", "MATCH", ...
  std::string payload;  // empty for MATCH
  std::string target;
  bool noResolve = false;
  std::string line;
};

struct ProviderDef {
  std::string name;
  bool isRule = false;
  std::string vehicle;  // "http", "file", "inline"
  std::string path;
  std::string url;
  std::string behavior;  // rule providers
  std::string format;    // rule providers
  Json raw;
};

struct CoreConfig {
  Json document = Json::object();
  int mixedPort = 7890;
  std::string mode = "rule";
  std::string logLevel = "info";
  std::vector<ProxyDef> proxies;
  std::vector<GroupDef> groups;
  std::vector<RuleDef> rules;
  std::vector<ProviderDef> providers;

  // Throws ConfigRejected naming the first problem found.
  static CoreConfig fromDocument(const Json& document);

  const ProxyDef* proxy(const std::string& name) const;
  const GroupDef* group(const std::string& name) const;
  const ProviderDef* provider(const std::string& name) const;
  bool knows(const std::string& name) const;  // proxy, group or built-in
};

// Names every configuration has.
bool isBuiltinOutbound(const std::string& name);

// The core's type name of a proxy or group type ("ss" -> "Shadowsocks").
std::string coreTypeName(const std::string& type);

// Reads one rule line; nullopt when it is not of the form the core knows.
std::optional<RuleDef> parseRuleLine(const std::string& line);

}  // namespace corvane

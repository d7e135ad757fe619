/*
 * Converts proxies, provider options and custom proxies between JSON and typed values, and turns
 * provider options into the core's provider map. Each fromJson reads keys through the section
 * helpers, and each toJson writes every field, unset optionals included, through optionalJson or
 * as null. definition() drops empty texts and emits only what was set. A constexpr table indexed
 * by ProxyField gives each field a key path and a kind. CustomProxy follows those paths through
 * its raw definition map, matching each key exactly first and then without regard to case.
 */
#include "app/models/proxy_provider.h"

#include <array>
#include <cctype>
#include <charconv>

#include "app/models/internal/section_read.h"
#include "app/models/patch_clash_config.h"

namespace zorvik {

using namespace section;

namespace {

// Folds an empty text into absent, so definition() treats "" like an unset option; a non-empty
// text and nullopt pass through unchanged.
std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

}  // namespace

// Name and type are required and throw FormatError when readOptionalText yields no text; name is
// checked first, so a record lacking both reports name. now and provider-name stay nullopt when
// absent.
Proxy Proxy::fromJson(const Json& json) {
  Proxy p;
  auto name = readOptionalText(json, "name");
  if (!name) throw FormatError("Expected a text at \"name\"");
  auto type = readOptionalText(json, "type");
  if (!type) throw FormatError("Expected a text at \"type\"");
  p.name = *name;
  p.type = *type;
  p.now = readOptionalText(json, "now");
  p.providerName = readOptionalText(json, "provider-name");
  return p;
}

// All four keys are written every time; now and provider-name go through optionalJson rather than
// being left out, so the output always has the same key set.
Json Proxy::toJson() const {
  Json out = Json::object();
  out["name"] = name;
  out["type"] = type;
  out["now"] = optionalJson(now);
  out["provider-name"] = optionalJson(providerName);
  return out;
}

// Every key is optional, and a missing one leaves its member unset; definition() relies on that to
// tell an untouched check from a configured one.
ProviderHealthCheck ProviderHealthCheck::fromJson(const Json& json) {
  ProviderHealthCheck h;
  h.url = readOptionalText(json, "url");
  h.interval = readOptionalInt(json, "interval");
  h.timeout = readOptionalInt(json, "timeout");
  h.lazy = readOptionalBool(json, "lazy");
  h.expectedStatus = readOptionalText(json, "expected-status");
  return h;
}

Json ProviderHealthCheck::toJson() const {
  Json out = Json::object();
  out["url"] = optionalJson(url);
  out["interval"] = optionalJson(interval);
  out["timeout"] = optionalJson(timeout);
  out["lazy"] = optionalJson(lazy);
  out["expected-status"] = optionalJson(expectedStatus);
  return out;
}

// ip-version is parsed only when the key is present, so an absent key stays nullopt instead of
// taking the dual fallback that readWire would supply.
ProviderOverride ProviderOverride::fromJson(const Json& json) {
  ProviderOverride o;
  o.additionalPrefix = readOptionalText(json, "additional-prefix");
  o.additionalSuffix = readOptionalText(json, "additional-suffix");
  o.udp = readOptionalBool(json, "udp");
  o.skipCertVerify = readOptionalBool(json, "skip-cert-verify");
  if (present(json, "ip-version")) o.ipVersion = readWire(json, "ip-version", IpVersion::dual);
  return o;
}

Json ProviderOverride::toJson() const {
  Json out = Json::object();
  out["additional-prefix"] = optionalJson(additionalPrefix);
  out["additional-suffix"] = optionalJson(additionalSuffix);
  out["udp"] = optionalJson(udp);
  out["skip-cert-verify"] = optionalJson(skipCertVerify);
  // Writes the enum's wire name, the spelling readWire parses back, or null when unset.
  out["ip-version"] = ipVersion ? Json(std::string(enumWireName(*ipVersion))) : Json(nullptr);
  return out;
}

// The nested health-check and override objects are decoded only when readObject finds them;
// otherwise they keep their all-unset defaults. memberLayout is read only when present, so an
// absent layout stays distinct from an empty list.
ProxyProviderOptions ProxyProviderOptions::fromJson(const Json& json) {
  ProxyProviderOptions o;
  if (const Json* check = readObject(json, "health-check")) o.healthCheck = ProviderHealthCheck::fromJson(*check);
  o.filter = readOptionalText(json, "filter");
  o.excludeFilter = readOptionalText(json, "exclude-filter");
  if (const Json* over = readObject(json, "override")) o.proxyOverride = ProviderOverride::fromJson(*over);
  if (present(json, "memberLayout")) o.memberLayout = readTextList(json, "memberLayout", {});
  return o;
}

// The nested objects are always written, even when every member in them is unset.
Json ProxyProviderOptions::toJson() const {
  Json out = Json::object();
  out["health-check"] = healthCheck.toJson();
  out["filter"] = optionalJson(filter);
  out["exclude-filter"] = optionalJson(excludeFilter);
  out["override"] = proxyOverride.toJson();
  out["memberLayout"] = memberLayout ? textListJson(*memberLayout) : Json(nullptr);
  return out;
}

// Works on copies, so the stored options keep their empty texts. Empty url, expected-status,
// prefix and suffix are folded to unset first, so a check whose only set member was an empty url
// compares equal to the default and produces no health-check block.
Json ProxyProviderOptions::definition() const {
  ProviderHealthCheck check = healthCheck;
  check.url = nonEmpty(check.url);
  check.expectedStatus = nonEmpty(check.expectedStatus);
  ProviderOverride over = proxyOverride;
  over.additionalPrefix = nonEmpty(over.additionalPrefix);
  over.additionalSuffix = nonEmpty(over.additionalSuffix);

  Json out = Json::object();
  // Any set member enables the check, and an unset url falls back to defaultTestUrl(). Example:
  // with only interval 300 set, the block is {enable: true, url: defaultTestUrl(), interval: 300}.
  if (!(check == ProviderHealthCheck{})) {
    Json h = Json::object();
    h["enable"] = true;
    h["url"] = check.url ? *check.url : defaultTestUrl();
    if (check.interval) h["interval"] = *check.interval;
    if (check.timeout) h["timeout"] = *check.timeout;
    if (check.lazy) h["lazy"] = *check.lazy;
    if (check.expectedStatus) h["expected-status"] = *check.expectedStatus;
    out["health-check"] = std::move(h);
  }
  // filter and exclude-filter are not folded, so an empty filter text is still emitted.
  if (filter) out["filter"] = *filter;
  if (excludeFilter) out["exclude-filter"] = *excludeFilter;
  // The override block appears only when at least one member is still set after the empty-text
  // folding.
  if (!(over == ProviderOverride{})) {
    Json o = Json::object();
    if (over.additionalPrefix) o["additional-prefix"] = *over.additionalPrefix;
    if (over.additionalSuffix) o["additional-suffix"] = *over.additionalSuffix;
    if (over.udp) o["udp"] = *over.udp;
    if (over.skipCertVerify) o["skip-cert-verify"] = *over.skipCertVerify;
    if (over.ipVersion) o["ip-version"] = std::string(enumWireName(*over.ipVersion));
    out["override"] = std::move(o);
  }
  return out;
}

namespace {

// One row of kFields: up to three keys, of which only the first depth are used, plus the kind of
// value found at that path.
struct FieldInfo {
  std::array<std::string_view, 3> keys;
  std::size_t depth;
  ProxyFieldKind kind;
};

// The overloads differ by key count; unused key slots are empty views, and depth records how many
// keys are real.
constexpr FieldInfo f(std::string_view a, ProxyFieldKind kind) { return {{a, {}, {}}, 1, kind}; }
constexpr FieldInfo f(std::string_view a, std::string_view b, ProxyFieldKind kind) { return {{a, b, {}}, 2, kind}; }
constexpr FieldInfo f(std::string_view a, std::string_view b, std::string_view c, ProxyFieldKind kind) {
  return {{a, b, c}, 3, kind};
}

using K = ProxyFieldKind;
// Rows must follow the ProxyField enumerator order, because proxyFieldPath and proxyFieldKind
// index this array by the enum's numeric value. The static_assert checks only the count. Some keys
// appear twice with different kinds or depths, such as obfs as a choice and as a secret, and
// ws-opts headers as a map and again at its Host entry.
constexpr FieldInfo kFields[] = {
    f("username", K::text), f("password", K::secret), f("uuid", K::text), f("psk", K::secret),
    f("key", K::secret), f("private-key", K::secret), f("public-key", K::text),
    f("private-key-passphrase", K::secret), f("pre-shared-key", K::secret), f("auth-str", K::secret),
    f("cipher", K::choice), f("alterId", K::number), f("protocol", K::choice), f("obfs", K::choice),
    f("transport", K::choice), f("up", K::text), f("down", K::text), f("network", K::choice),
    f("flow", K::choice), f("ws-opts", "path", K::text), f("ws-opts", "headers", "Host", K::text),
    f("ws-opts", "headers", K::map), f("ws-opts", "max-early-data", K::number),
    f("ws-opts", "early-data-header-name", K::text), f("ws-opts", "v2ray-http-upgrade", K::toggle),
    f("ws-opts", "v2ray-http-upgrade-fast-open", K::toggle), f("http-opts", "method", K::text),
    f("http-opts", "path", K::list), f("http-opts", "headers", "Host", K::list),
    f("http-opts", "headers", K::map), f("h2-opts", "host", K::list), f("h2-opts", "path", K::text),
    f("grpc-opts", "grpc-service-name", K::text), f("xhttp-opts", "path", K::text),
    f("xhttp-opts", "host", K::text), f("mkcp-opts", "seed", K::secret), f("mkcp-opts", "header", K::choice),
    f("mekya-opts", "url", K::text), f("headers", K::map), f("tls", K::toggle), f("sni", K::text),
    f("servername", K::text), f("alpn", K::list), f("skip-cert-verify", K::toggle),
    f("client-fingerprint", K::choice), f("reality-opts", "public-key", K::text),
    f("reality-opts", "short-id", K::text), f("plugin", K::choice), f("plugin-opts", "mode", K::text),
    f("plugin-opts", "host", K::text), f("plugin-opts", "path", K::text), f("plugin-opts", "username", K::text),
    f("plugin-opts", "password", K::secret), f("plugin-opts", "version", K::number),
    f("plugin-opts", "version-hint", K::choice), f("plugin-opts", "restls-script", K::text),
    f("plugin-opts", "key", K::secret), f("plugin-opts", "crypt", K::choice), f("plugin-opts", "tls", K::toggle),
    f("plugin-opts", "mux", K::toggle), f("plugin-opts", "skip-cert-verify", K::toggle),
    f("udp-over-tcp", K::toggle), f("protocol-param", K::text), f("obfs-param", K::text),
    f("obfs-password", K::secret), f("obfs", K::secret), f("obfs-opts", "mode", K::choice),
    f("obfs-opts", "host", K::text), f("version", K::number), f("ports", K::text), f("hop-interval", K::text),
    f("congestion-controller", K::choice), f("udp-relay-mode", K::choice), f("reduce-rtt", K::toggle),
    f("ip", K::text), f("ipv6", K::text), f("allowed-ips", K::list), f("dns", K::list),
    f("remote-dns-resolve", K::toggle), f("mtu", K::number), f("tfo", K::toggle), f("mptcp", K::toggle),
    f("interface-name", K::text), f("routing-mark", K::number), f("ip-version", K::choice),
};
static_assert(std::size(kFields) == enumCount<ProxyField>(), "one entry per proxy field");

// Strings come out raw, without JSON quoting; any other value is rendered through jsonText.
std::string textOf(const Json& value) { return value.is_string() ? value.get<std::string>() : jsonText(value); }

// Lowers byte by byte with std::tolower; the unsigned char cast keeps high bytes from reaching
// tolower as negative values.
std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Tries an exact lookup first, then scans every entry comparing lowered keys and returns the first
// match in iteration order. Example: key host finds an entry Host when no exact host exists.
// Returns nullptr when neither search matches.
const Json* keyIn(const Json& map, std::string_view key) {
  auto it = map.find(std::string(key));
  if (it != map.end()) return &*it;
  std::string wanted = lower(key);
  for (auto entry = map.begin(); entry != map.end(); ++entry) {
    if (lower(entry.key()) == wanted) return &*entry;
  }
  return nullptr;
}

}  // namespace

// The span points into the static table, so it stays valid for the whole program; its length is
// the row's depth, 1 to 3.
std::span<const std::string_view> proxyFieldPath(ProxyField field) {
  const auto& info = kFields[static_cast<std::size_t>(field)];
  return {info.keys.data(), info.depth};
}

ProxyFieldKind proxyFieldKind(ProxyField field) { return kFields[static_cast<std::size_t>(field)].kind; }

// A non-object definition is replaced by an empty object, so a proxy made here always holds a map
// for the accessors to search.
CustomProxy CustomProxy::fromDefinition(const Json& definition, std::int64_t freshId) {
  CustomProxy proxy;
  proxy.id = freshId;
  proxy.definition = definition.is_object() ? definition : Json::object();
  return proxy;
}

// emptyOptions is written as a list of enumerator names, in the set's iteration order.
Json CustomProxy::toJson() const {
  Json out = Json::object();
  out["id"] = id;
  out["definition"] = definition;
  out["order"] = optionalJson(order);
  Json names = Json::array();
  for (ProxyField field : emptyOptions) names.push_back(std::string(enumName(field)));
  out["emptyOptions"] = std::move(names);
  return out;
}

// A missing or null name gives ""; a non-string value gives its jsonText rendering.
std::string CustomProxy::name() const {
  auto it = definition.find("name");
  return it == definition.end() || it->is_null() ? "" : textOf(*it);
}

std::string CustomProxy::type() const {
  auto it = definition.find("type");
  return it == definition.end() || it->is_null() ? "" : textOf(*it);
}

std::optional<std::string> CustomProxy::server() const {
  auto it = definition.find("server");
  if (it == definition.end() || it->is_null()) return std::nullopt;
  return textOf(*it);
}

// Integers are returned directly; anything else goes through its text and std::from_chars, which
// must consume the whole text. Example: "443" gives 443, while "443 " gives nullopt because
// parsing stops before the space, and "+443" gives nullopt because from_chars rejects a leading
// plus.
std::optional<std::int64_t> CustomProxy::port() const {
  auto it = definition.find("port");
  if (it == definition.end() || it->is_null()) return std::nullopt;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  std::string text = textOf(*it);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Selected by exact, case-sensitive match on the type text; an unknown or empty type gives an
// empty list.
std::vector<ProxyField> CustomProxy::fields() const {
  using P = ProxyField;
  std::string t = type();
  if (t == "ss") return {P::cipher, P::password};
  if (t == "ssr") return {P::cipher, P::protocol, P::obfs, P::password};
  if (t == "vmess") return {P::cipher, P::alterId, P::uuid};
  if (t == "vless") return {P::uuid};
  if (t == "tuic") return {P::uuid, P::password};
  if (t == "trojan" || t == "anytls" || t == "hysteria2") return {P::password};
  if (t == "hysteria") return {P::up, P::down, P::authStr};
  if (t == "snell") return {P::psk};
  if (t == "sudoku") return {P::key};
  if (t == "wireguard" || t == "masque") return {P::privateKey, P::publicKey};
  if (t == "mieru") return {P::transport, P::username, P::password};
  if (t == "socks5" || t == "http" || t == "ssh" || t == "shadowquic" || t == "trusttunnel" ||
      t == "gost-relay" || t == "openvpn") {
    return {P::username, P::password};
  }
  return {};
}

// Keeps only the identifying fields from fields(), in their original order. Example: ssr gives
// just password, and mieru gives username and password.
std::vector<ProxyField> CustomProxy::accountKeys() const {
  using P = ProxyField;
  std::vector<ProxyField> out;
  for (ProxyField field : fields()) {
    if (field == P::username || field == P::password || field == P::uuid || field == P::psk || field == P::key ||
        field == P::privateKey || field == P::authStr) {
      out.push_back(field);
    }
  }
  return out;
}

// Walks the path from the outermost key and returns nullopt when a step is not an object or its
// key is missing; each step uses keyIn's exact-then-case-insensitive match. An empty path returns
// the whole definition. The found value is returned as a copy.
std::optional<Json> CustomProxy::valueAt(std::span<const std::string_view> path) const {
  const Json* current = &definition;
  for (auto key : path) {
    if (!current->is_object()) return std::nullopt;
    current = keyIn(*current, key);
    if (!current) return std::nullopt;
  }
  return *current;
}

}  // namespace zorvik

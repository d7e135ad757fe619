/*
 * Reads and writes the settings document. The strict reader passes the raw JSON through two map
 * rewrites, route mode and then test URL, and reads the rewritten map section by section. It then
 * applies the DNS switch migration to that result, looking at the unrewritten map. The tolerant
 * reader wraps the strict one with decodeSalvaging, and a missing document yields platform
 * defaults instead.
 */
#include "app/models/config.h"

#include "app/models/internal/section_read.h"
#include "app/models/tolerant_decode.h"

namespace zorvik {

using namespace section;

namespace config_detail {

// Adds bypassPrivateRoute from routeMode only when the old key is there and the new one is not, so
// a document that is already migrated passes unchanged. Example: routeMode "bypassPrivate" gives
// true and empties tun's route-address list; any other value gives false and leaves tun alone.
Json withLegacyRouteMode(const Json& map) {
  if (!map.is_object()) return map;
  auto network = map.find("networkProps");
  if (network == map.end() || !network->is_object()) return map;
  if (!network->contains("routeMode") || network->contains("bypassPrivateRoute")) return map;
  bool bypass = (*network)["routeMode"] == "bypassPrivate";
  Json copy = map;
  copy["networkProps"]["bypassPrivateRoute"] = bypass;
  if (bypass) {
    auto patch = copy.find("patchClashConfig");
    if (patch != copy.end() && patch->is_object()) {
      auto tun = patch->find("tun");
      if (tun != patch->end() && tun->is_object()) (*tun)["route-address"] = Json::array();
    }
  }
  return copy;
}

Json withLegacyTestUrl(const Json& map) {
  if (!map.is_object()) return map;
  auto app = map.find("appSettingProps");
  if (app == map.end() || !app->is_object()) return map;
  auto url = app->find("testUrl");
  // An absent, non-text or empty testUrl migrates nothing.
  if (url == app->end() || !url->is_string() || url->get_ref<const std::string&>().empty()) return map;
  auto patch = map.find("patchClashConfig");
  Json p = patch == map.end() ? Json::object() : *patch;
  // An existing test-url in the patch wins, and a patch that is not a map is left as it is; a
  // missing patch starts as an empty map.
  if (!p.is_object() || p.contains("test-url")) return map;
  Json copy = map;
  p["test-url"] = *url;
  copy["patchClashConfig"] = std::move(p);
  return copy;
}

// Only runs when the old overrideDns key is present. If it is true, the read override keys are
// filtered down to the kept set; any other value leaves the list empty, so every DNS override is
// cleared.
Config withLegacyOverrideDns(const Config& config, const Json& map) {
  if (!map.is_object() || !map.contains("overrideDns")) return config;
  std::vector<DnsOverrideKey> keys;
  if (map["overrideDns"] == true) {
    using K = DnsOverrideKey;
    static const Set<DnsOverrideKey> kKept{K::listen, K::useHosts, K::useSystemHosts, K::ipv6, K::respectRules,
                                           K::preferH3, K::cacheAlgorithm, K::enhancedMode, K::fakeIpFilter,
                                           K::fakeIpFilterMode, K::defaultNameserver, K::nameserver, K::fallback,
                                           K::proxyServerNameserver, K::directNameserver};
    for (auto key : config.patchClashConfig.dnsOverrideKeys) {
      if (kKept.contains(key)) keys.push_back(key);
    }
  }
  return config.withPatchClashConfig(
      [&](PatchClashConfig& patch) { patch.dnsOverrideKeys = Set<DnsOverrideKey>(std::move(keys)); });
}

}  // namespace config_detail

namespace {

Config readDocument(const Json& json) {
  Config c;
  // Absent sections keep their defaults, except themeProps, which is always read, from null when
  // missing, so its safe reader supplies the defaults.
  if (!json.is_object()) throw FormatError("Expected a settings map");
  c.currentProfileId = readOptionalInt(json, "currentProfileId");
  if (const Json* keys = present(json, "hotKeyActions")) {
    // A hot key value that is not a list, or a list holding a non-map, fails the whole read.
    if (!keys->is_array()) fail("hotKeyActions", "a list", *keys);
    std::vector<HotKeyAction> items;
    for (const auto& item : *keys) {
      if (!item.is_object()) fail("hotKeyActions", "a list of maps", item);
      items.push_back(HotKeyAction::fromJson(item));
    }
    c.hotKeyActions = List<HotKeyAction>(std::move(items));
  }
  if (const Json* app = readObject(json, "appSettingProps")) c.appSettingProps = AppSettingProps::safeFromJson(*app);
  if (const Json* dav = readObject(json, "davProps")) c.davProps = DAVProps::fromJson(*dav);
  if (const Json* network = readObject(json, "networkProps")) c.networkProps = NetworkProps::fromJson(*network);
  if (const Json* vpn = readObject(json, "vpnProps")) c.vpnProps = VpnProps::fromJson(*vpn);
  const Json* theme = readObject(json, "themeProps");
  c.themeProps = ThemeProps::safeFromJson(theme ? *theme : Json(nullptr));
  if (const Json* style = readObject(json, "proxiesStyleProps")) {
    c.proxiesStyleProps = ProxiesStyleProps::fromJson(*style);
  }
  if (const Json* window = readObject(json, "windowGeometry")) c.windowProps = WindowProps::fromJson(*window);
  if (const Json* patch = readObject(json, "patchClashConfig")) {
    c.patchClashConfig = PatchClashConfig::fromJson(*patch);
  }
  c.excludeSSIDs = readTextList(json, "excludeSSIDs", {});
  return c;
}

}  // namespace

// Platform defaults for dashboard widgets, bypass domains and hot keys apply only when nothing is
// stored; a stored document gets whatever fromJson reads.
Config Config::realFromJson(const std::optional<Json>& stored) {
  if (stored) return fromJson(*stored);
  Config c;
  c.appSettingProps.dashboardWidgets = platformDefaultDashboardWidgets();
  c.networkProps.bypassDomain = platformDefaultBypassDomain();
  c.hotKeyActions = defaultHotKeyActions();
  return c;
}

Config Config::fromJson(const Json& json) { return decodeSalvaging<Config>("config", json, &Config::strictFromJson); }

Config Config::strictFromJson(const Json& json) {
  // withLegacyOverrideDns is given the original json, since it looks only at the top-level
  // overrideDns key, which neither map rewrite changes.
  Json migrated = config_detail::withLegacyTestUrl(config_detail::withLegacyRouteMode(json));
  return config_detail::withLegacyOverrideDns(readDocument(migrated), json);
}

Json Config::toJson() const {
  Json out = Json::object();
  out["currentProfileId"] = optionalJson(currentProfileId);
  Json keys = Json::array();
  for (const auto& binding : hotKeyActions) keys.push_back(binding.toJson());
  out["hotKeyActions"] = std::move(keys);
  out["appSettingProps"] = appSettingProps.toJson();
  // Absent WebDAV settings are written as an explicit null rather than left out.
  out["davProps"] = davProps ? davProps->toJson() : Json(nullptr);
  out["networkProps"] = networkProps.toJson();
  out["vpnProps"] = vpnProps.toJson();
  out["themeProps"] = themeProps.toJson();
  out["proxiesStyleProps"] = proxiesStyleProps.toJson();
  out["windowGeometry"] = windowProps.toJson();
  out["patchClashConfig"] = patchClashConfig.toJson();
  out["excludeSSIDs"] = textListJson(excludeSSIDs);
  return out;
}

}  // namespace zorvik

// The settings document: the selected profile, hot keys and every settings
// section, stored as one JSON object under the preference key "config".
// Immutable value. The strict reader first rewrites what older documents
// stored differently (the route mode, the application-level test URL and
// the single DNS override switch); the tolerant reader drops what is
// damaged, logs it under "config" and keeps the rest.
//
//   Config config = Config::realFromJson(stored);   // stored may be none
//   Json saved = config.toJson();
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/common/record.h"
#include "app/models/app_setting_props.h"
#include "app/models/dav.h"
#include "app/models/hot_key.h"
#include "app/models/patch_clash_config.h"
#include "app/models/settings.h"

namespace zorvik {

struct Config {
  std::optional<std::int64_t> currentProfileId;
  List<HotKeyAction> hotKeyActions;
  AppSettingProps appSettingProps;
  std::optional<DAVProps> davProps;
  NetworkProps networkProps;
  VpnProps vpnProps;
  ThemeProps themeProps = ThemeProps::sectionDefault();
  ProxiesStyleProps proxiesStyleProps;
  WindowProps windowProps;  // stored under "windowGeometry"
  PatchClashConfig patchClashConfig;
  List<std::string> excludeSSIDs;

  ZORVIK_RECORD(Config, currentProfileId, hotKeyActions, appSettingProps, davProps, networkProps, vpnProps,
                themeProps, proxiesStyleProps, windowProps, patchClashConfig, excludeSSIDs)

  // The first-start document without a stored map, else fromJson.
  static Config realFromJson(const std::optional<Json>& stored);
  // Never fails on damage inside the object.
  static Config fromJson(const Json& json);
  // Throws on the first damaged value outside the self-salvaging sections.
  static Config strictFromJson(const Json& json);
  // All eleven keys, always.
  Json toJson() const;

  // A copy whose patch section is changed by change.
  template <class Change>
  Config withPatchClashConfig(Change&& change) const {
    Config copy = *this;
    std::forward<Change>(change)(copy.patchClashConfig);
    return copy;
  }
};

namespace config_detail {
Json withLegacyRouteMode(const Json& map);
Json withLegacyTestUrl(const Json& map);
Config withLegacyOverrideDns(const Config& config, const Json& map);
}  // namespace config_detail

}  // namespace zorvik

// Typed access to the client's own preference keys. The facade is opened
// once; when the file cannot be read (damaged), the preferences stay
// unavailable for the run: getters answer nothing (0 for the versions),
// setters do nothing and saveConfig answers false. Loop thread only.
//
//   Preferences prefs(store);
//   int version = co_await prefs.getVersion();
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/database/preferences_store.h"
#include "app/database/resolve_once.h"

namespace zorvik {

class Preferences {
 public:
  using Json = nlohmann::ordered_json;
  explicit Preferences(AtomicFilePreferencesStore& store);

  rt::Future<bool> isInit();
  // The "config" text decoded as a JSON object, or nothing.
  rt::Future<std::optional<Json>> getConfigMap();
  // Stores the settings document's JSON text under "config".
  rt::Future<bool> saveConfig(Json config);
  rt::Future<std::optional<Json>> getClashConfigMap();
  rt::Future<void> clearClashConfig();
  rt::Future<std::int64_t> getVersion();
  rt::Future<void> setVersion();
  rt::Future<std::int64_t> getUpgradeVersion();
  rt::Future<void> setUpgradeVersion();
  rt::Future<std::optional<std::string>> getAppliedConfigMd5();
  rt::Future<void> clearPreferences();

 private:
  rt::Future<std::optional<Json>> jsonKey(std::string key, std::string label);
  ResolveOnce<std::shared_ptr<PreferencesFacade>> facade_;
};

}  // namespace zorvik

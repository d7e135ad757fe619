/*
 * Wraps a `PreferencesFacade` that is opened once through `ResolveOnce`. Every method awaits that
 * facade first and falls back to nothing, 0, false or no action when opening failed. JSON-valued
 * keys go through `jsonKey`, which logs and drops text that fails to parse or is not an object.
 */
#include "app/database/preferences.h"

#include "app/common/print.h"

namespace zorvik {

Preferences::Preferences(AtomicFilePreferencesStore& store)
    : facade_([&store]() -> rt::Future<std::shared_ptr<PreferencesFacade>> {
        // Any failure while opening, including a parse error from the store, resolves the facade
        // to nullptr for the rest of the run instead of failing each later call.
        try {
          rt::Future<std::shared_ptr<PreferencesFacade>> opened = PreferencesFacade::open(store);
          std::shared_ptr<PreferencesFacade> facade = co_await opened;
          co_return facade;
        } catch (...) {
          // A damaged file: no facade for this run.
        }
        co_return nullptr;
      }) {}

rt::Future<bool> Preferences::isInit() { auto facade = co_await facade_.get();
  co_return facade != nullptr; }

// Answers nothing when there is no facade or no string under key; label only prefixes the warning
// line.
rt::Future<std::optional<Preferences::Json>> Preferences::jsonKey(std::string key, std::string label) {
  auto facade = co_await facade_.get();
  if (!facade) co_return std::nullopt;
  auto text = facade->getString(key);
  if (!text) co_return std::nullopt;
  try {
    Json doc = Json::parse(*text);
    // Valid JSON that is not an object (an array or a number, say) is treated like a parse error:
    // logged and answered as nothing.
    if (!doc.is_object()) throw std::runtime_error("not a JSON object");
    co_return doc;
  } catch (const std::exception& e) {
    commonPrint().log(label + " error " + e.what(), LogLevel::warning);
  }
  co_return std::nullopt;
}

rt::Future<std::optional<Preferences::Json>> Preferences::getConfigMap() { return jsonKey("config", "getConfigMap"); }

rt::Future<std::optional<Preferences::Json>> Preferences::getClashConfigMap() {
  return jsonKey("clash_config", "getClashConfigMap");
}

rt::Future<bool> Preferences::saveConfig(Json config) {
  auto facade = co_await facade_.get();
  if (!facade) co_return false;
  // The answer is the store's write result, so false also covers a failed file write.
  rt::Future<bool> saved = facade->setString("config", config.dump());
  bool ok = co_await saved;
  co_return ok;
}

rt::Future<void> Preferences::clearClashConfig() {
  auto facade = co_await facade_.get();
  if (!facade) co_return;
  try {
    rt::Future<bool> removed = facade->remove("clash_config");
    co_await removed;
  } catch (const std::exception& e) {
    // A failure while removing is only logged; the caller still sees completion.
    commonPrint().log(std::string("clearClashConfig error ") + e.what(), LogLevel::warning);
  }
}

rt::Future<std::int64_t> Preferences::getVersion() {
  auto facade = co_await facade_.get();
  // A missing key or a non-integer value reads as 0.
  co_return facade ? facade->getInt("version").value_or(0) : 0;
}

rt::Future<void> Preferences::setVersion() {
  auto facade = co_await facade_.get();
  if (facade) {
    rt::Future<bool> saved = facade->setInt("version", 1);
    co_await saved;
  }
}

rt::Future<std::int64_t> Preferences::getUpgradeVersion() {
  auto facade = co_await facade_.get();
  co_return facade ? facade->getInt("upgradeVersion").value_or(0) : 0;
}

rt::Future<void> Preferences::setUpgradeVersion() {
  auto facade = co_await facade_.get();
  if (facade) {
    rt::Future<bool> saved = facade->setInt("upgradeVersion", 4);
    co_await saved;
  }
}

rt::Future<std::optional<std::string>> Preferences::getAppliedConfigMd5() {
  auto facade = co_await facade_.get();
  if (!facade) co_return std::nullopt;
  // Non-string values under this key read as nothing.
  co_return facade->getString("applied_config_md5");
}

rt::Future<void> Preferences::clearPreferences() {
  auto facade = co_await facade_.get();
  if (facade) {
    rt::Future<bool> cleared = facade->clear();
    co_await cleared;
  }
}

}  // namespace zorvik

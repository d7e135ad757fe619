/*
 * Keeps the preferences as one JSON object in a file and serves them from an in-memory map. `read`
 * loads the file once on a worker thread and caches the map. `update` applies a change to that
 * map, then chains file writes so each starts only after the one before. `getAll` exposes, and
 * `clear` removes, only keys with `kPrefix`. `PreferencesFacade` copies the prefixed entries with
 * the prefix stripped, answers getters from that copy and forwards setters to the store.
 */
#include "app/database/preferences_store.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/common/print.h"
#include "app/database/file.h"
#include "platform/runtime/worker.h"

namespace zorvik {
namespace {

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return out.str();
}

}  // namespace

AtomicFilePreferencesStore::AtomicFilePreferencesStore(rt::Future<std::string> path)
    : path_(std::move(path)), tail_(rt::Future<bool>::value(true)) {}

// rfind from position 0 is a starts-with test against kPrefix.
bool AtomicFilePreferencesStore::matches(const std::string& name) { return name.rfind(kPrefix, 0) == 0; }

rt::Future<AtomicFilePreferencesStore::Map> AtomicFilePreferencesStore::load() {
  const std::string path = co_await path_;
  rt::Future<Map> loaded = rt::runInWorker([path] {
    Map out;
    std::error_code ec;
    // A missing file, empty text or a non-object document all load as an empty map.
    if (!std::filesystem::exists(path, ec)) return out;
    std::string text = readWholeFile(path);
    if (text.empty()) return out;
    Json doc = Json::parse(text);  // invalid JSON fails the load
    if (!doc.is_object()) return out;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
      // A single null value fails the whole load, not just that key.
      if (it.value().is_null()) throw std::runtime_error("preference " + it.key() + " holds null");
      out.emplace(it.key(), it.value());
    }
    return out;
  });
  Map map = co_await loaded;
  co_return map;
}

rt::Future<AtomicFilePreferencesStore::Map*> AtomicFilePreferencesStore::read() {
  if (map_) co_return map_.get();
  // Concurrent first reads share one load future instead of each reading the file.
  if (!loadingStarted_) {
    loadingStarted_ = true;
    loading_ = load();
  }
  rt::Future<Map> pending = loading_;
  try {
    Map loaded = co_await pending;
    // Another waiter on the same load may already have filled map_; the first result is kept so
    // callers share one map.
    if (!map_) map_ = std::make_unique<Map>(std::move(loaded));
  } catch (...) {
    // The next read loads again.
    if (loadingStarted_ && loading_.state() == pending.state()) loadingStarted_ = false;
    throw;
  }
  co_return map_.get();
}

rt::Future<bool> AtomicFilePreferencesStore::update(std::function<void(Map&)> change) {
  Map* map = co_await read();
  // The change lands in the cached map before the write, so later reads see it even if saving
  // fails.
  change(*map);
  Json doc = Json::object();
  // The whole map, prefixed or not, is serialized, since the file holds every key.
  for (const auto& [k, v] : *map) doc[k] = v;
  std::string text = doc.dump();
  rt::Future<bool> previous = tail_;
  rt::Completer<bool> mine;
  // Chaining: for updates A then B, B's previous is A's completer future, so B's file write waits
  // for A's and the file ends with B's newer full text.
  tail_ = mine.future();
  // Waits for the write before, whatever it answered.
  try {
    co_await previous;
  } catch (...) {
  }
  // write catches its own failures and answers false, so mine is always completed and the chain
  // never stalls.
  rt::Future<bool> written = write(std::move(text));
  bool ok = co_await written;
  mine.complete(ok);
  co_return ok;
}

rt::Future<bool> AtomicFilePreferencesStore::write(std::string text) {
  try {
    const std::string path = co_await path_;
    rt::Future<void> written = writeAsStringAtomically(path, std::move(text));
    co_await written;
    co_return true;
  } catch (const std::exception& e) {
    commonPrint().log("Save preferences failed: " + compactError(e), LogLevel::warning);
  }
  co_return false;
}

rt::Future<bool> AtomicFilePreferencesStore::setValue(const std::string& key, Json value) {
  return update([key, value = std::move(value)](Map& m) { m[key] = value; });
}

rt::Future<bool> AtomicFilePreferencesStore::remove(const std::string& key) {
  return update([key](Map& m) { m.erase(key); });
}

rt::Future<bool> AtomicFilePreferencesStore::clear() {
  // Only prefixed keys are erased; other entries stay in the map and the file.
  return update([](Map& m) { std::erase_if(m, [](const auto& e) { return matches(e.first); }); });
}

rt::Future<AtomicFilePreferencesStore::Map> AtomicFilePreferencesStore::getAll() {
  Map* map = co_await read();
  Map out;
  for (const auto& [k, v] : *map) {
    if (matches(k)) out.emplace(k, v);
  }
  co_return out;
}

// ---- facade ----

rt::Future<std::shared_ptr<PreferencesFacade>> PreferencesFacade::open(AtomicFilePreferencesStore& store) {
  rt::Future<AtomicFilePreferencesStore::Map> pending = store.getAll();
  auto all = co_await pending;
  std::shared_ptr<PreferencesFacade> facade(new PreferencesFacade(store));
  const std::string prefix = AtomicFilePreferencesStore::kPrefix;
  // substr drops the prefix, so kPrefix + "version" is stored here as "version".
  for (auto& [k, v] : all) facade->values_.emplace(k.substr(prefix.size()), v);
  co_return facade;
}

std::optional<std::string> PreferencesFacade::getString(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end() || !it->second.is_string()) return std::nullopt;
  return it->second.get<std::string>();
}

std::optional<std::int64_t> PreferencesFacade::getInt(const std::string& key) const {
  auto it = values_.find(key);
  // Floating-point or string values under the key read as nothing.
  if (it == values_.end() || !it->second.is_number_integer()) return std::nullopt;
  return it->second.get<std::int64_t>();
}

rt::Future<bool> PreferencesFacade::setString(const std::string& key, std::string value) {
  // The local copy changes at once, whatever the store's write later answers.
  values_[key] = value;
  return store_.setValue(AtomicFilePreferencesStore::kPrefix + key, Json(std::move(value)));
}

rt::Future<bool> PreferencesFacade::setInt(const std::string& key, std::int64_t value) {
  values_[key] = value;
  return store_.setValue(AtomicFilePreferencesStore::kPrefix + key, Json(value));
}

rt::Future<bool> PreferencesFacade::remove(const std::string& key) {
  values_.erase(key);
  return store_.remove(AtomicFilePreferencesStore::kPrefix + key);
}

rt::Future<bool> PreferencesFacade::clear() {
  values_.clear();
  return store_.clear();
}

}  // namespace zorvik

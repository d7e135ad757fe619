// The preferences file back end: every preference is one member of one JSON
// object in the file, named with the fixed prefix "zorvik." and the key.
// The file is read once; every change is applied in memory at once and then
// the whole map is written atomically, one write after the other in the
// order of the changes (so two writes never share the temporary file), each
// write holding every change made before it. Members without the prefix are
// carried along untouched. Loop thread only.
//
//   AtomicFilePreferencesStore store(appPath().sharedPreferencesPath());
//   bool saved = co_await store.setValue("zorvik.version", 1);
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/runtime/future.h"

namespace zorvik {

class AtomicFilePreferencesStore {
 public:
  using Json = nlohmann::ordered_json;
  using Map = std::map<std::string, Json>;
  static constexpr const char* kPrefix = "zorvik.";

  explicit AtomicFilePreferencesStore(rt::Future<std::string> path);

  // Each answers the success of the write it queued.
  rt::Future<bool> setValue(const std::string& key, Json value);
  rt::Future<bool> remove(const std::string& key);
  // Removes every prefixed member.
  rt::Future<bool> clear();
  // A copy of the prefixed members. Fails when the file is damaged.
  rt::Future<Map> getAll();

  // Resolves when every write queued so far has finished.
  rt::Future<bool> flushed() const { return tail_; }

 private:
  static bool matches(const std::string& name);
  rt::Future<Map*> read();
  rt::Future<Map> load();
  rt::Future<bool> update(std::function<void(Map&)> change);
  rt::Future<bool> write(std::string text);

  rt::Future<std::string> path_;
  std::unique_ptr<Map> map_;
  rt::Future<Map> loading_;
  bool loadingStarted_ = false;
  rt::Future<bool> tail_;
};

// The platform-style preferences facade over a store: all values loaded once
// with the prefix removed, typed reads, and every change handed to the store.
class PreferencesFacade {
 public:
  using Json = nlohmann::ordered_json;
  static rt::Future<std::shared_ptr<PreferencesFacade>> open(AtomicFilePreferencesStore& store);

  std::optional<std::string> getString(const std::string& key) const;
  std::optional<std::int64_t> getInt(const std::string& key) const;
  rt::Future<bool> setString(const std::string& key, std::string value);
  rt::Future<bool> setInt(const std::string& key, std::int64_t value);
  rt::Future<bool> remove(const std::string& key);
  rt::Future<bool> clear();

 private:
  explicit PreferencesFacade(AtomicFilePreferencesStore& store) : store_(store) {}
  AtomicFilePreferencesStore& store_;
  std::map<std::string, Json> values_;
};

}  // namespace zorvik

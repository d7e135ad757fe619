/*
 * Decodes, validates and delivers events from the core. fromJson checks only that the type is
 * known and keeps the data unchecked. dispatchCoreEvent checks the data's shape for that type,
 * builds typed values where needed, and calls the matching listener method. CoreEventManager
 * queues events on a stream, then gives each to a snapshot of its listeners. A throw while
 * validating or handling is logged and skipped, and because validation runs once per listener, bad
 * data is logged once for each.
 */
#include "app/core/event.h"

#include "app/common/argument_error.h"
#include "app/common/print.h"

#include <stdexcept>

namespace zorvik {
namespace {

const Json& requireObject(const Json& data, const char* what) {
  if (!data.is_object()) throw std::invalid_argument(std::string(what) + " is not an object");
  return data;
}

void requireText(const Json& obj, const char* key, const char* what) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) {
    throw std::invalid_argument(std::string(what) + " needs a text \"" + key + "\"");
  }
}

// A key that is absent or null passes; any other value must satisfy check, a Json predicate such
// as is_string.
void optionalType(const Json& obj, const char* key, bool (Json::*check)() const noexcept,
                  const char* what) {
  auto it = obj.find(key);
  if (it != obj.end() && !it->is_null() && !((*it).*check)()) {
    throw std::invalid_argument(std::string(what) + ": \"" + key + "\" has the wrong type");
  }
}

const std::string& requireString(const Json& data, const char* what) {
  if (!data.is_string()) throw std::invalid_argument(std::string(what) + " is not a text");
  return data.get_ref<const std::string&>();
}

// When present and not null, LogLevel must be text that enumFromName maps to a LogLevel value.
void checkLog(const Json& d) {
  requireObject(d, "log");
  if (auto it = d.find("LogLevel"); it != d.end() && !it->is_null()) {
    if (!it->is_string() || !enumFromName<LogLevel>(it->get<std::string>())) {
      throw std::invalid_argument("log has an unknown \"LogLevel\"");
    }
  }
  optionalType(d, "Payload", &Json::is_string, "log");
}

void checkDelay(const Json& d) {
  requireObject(d, "delay");
  requireText(d, "name", "delay");
  requireText(d, "url", "delay");
  optionalType(d, "value", &Json::is_number, "delay");
}

void checkTracker(const Json& d) {
  requireObject(d, "request");
  requireText(d, "id", "request");
  requireText(d, "start", "request");
  requireText(d, "rule", "request");
  requireText(d, "rulePayload", "request");
  // metadata and chains are required here, unlike upload and download, which are optional.
  if (!d.contains("metadata") || !d["metadata"].is_object()) {
    throw std::invalid_argument("request needs a \"metadata\" object");
  }
  if (!d.contains("chains") || !d["chains"].is_array()) {
    throw std::invalid_argument("request needs a \"chains\" list");
  }
  optionalType(d, "upload", &Json::is_number, "request");
  optionalType(d, "download", &Json::is_number, "request");
}

void checkDns(const Json& d) {
  requireObject(d, "dns");
  requireText(d, "domain", "dns");
  requireText(d, "type", "dns");
  requireText(d, "time", "dns");
}

// Missing or null numbers become 0 and fractions are cut, so core-epoch 3.7 gives 3. running
// defaults to false.
Json routeSnapshot(const Json& d) {
  requireObject(d, "routeChanged");
  auto number = [&d](const char* key) -> long long {
    auto it = d.find(key);
    if (it == d.end() || it->is_null()) return 0;
    if (!it->is_number()) throw std::invalid_argument(std::string("\"") + key + "\" is not a number");
    return static_cast<long long>(it->get<double>());
  };
  bool running = false;
  if (auto it = d.find("running"); it != d.end() && !it->is_null()) {
    if (!it->is_boolean()) throw std::invalid_argument("\"running\" is not a boolean");
    running = it->get<bool>();
  }
  return Json{{"core-epoch", number("core-epoch")},
              {"route-version", number("route-version")},
              {"running", running}};
}

}  // namespace

CoreEvent CoreEvent::fromJson(const Json& json) {
  std::string type;
  // A missing or non-text type fails the lookup below like an unknown name, and the error lists
  // every supported name.
  if (json.is_object() && json.contains("type") && json["type"].is_string()) type = json["type"];
  auto value = enumFromName<CoreEventType>(type);
  if (!value) {
    std::string names;
    for (auto n : EnumNames<CoreEventType>::names) {
      if (!names.empty()) names += ", ";
      names += n;
    }
    throw ArgumentError("type", "Unknown core event type; supported: " + names, type);
  }
  // Data missing from the object becomes a null Json.
  return CoreEvent{*value, json.is_object() && json.contains("data") ? json["data"] : Json()};
}

Json CoreEvent::toJson() const {
  return Json{{"type", std::string(enumName(type))}, {"data", data}};
}

void dispatchCoreEvent(const CoreEvent& event, CoreEventListener& listener) {
  const Json& d = event.data;
  switch (event.type) {
    case CoreEventType::log: checkLog(d); listener.onLog(d); break;
    case CoreEventType::delay: checkDelay(d); listener.onDelay(d); break;
    case CoreEventType::request: checkTracker(d); listener.onRequest(d); break;
    case CoreEventType::requestTraffic: {
      // One bad item rejects the whole list before the listener is called. Pairs are stored
      // download first and cut to integers, so upload 1.9 with download 7 gives {7, 1]. A repeated
      // id keeps its last item.
      if (!d.is_array()) throw std::invalid_argument("requestTraffic is not a list");
      RequestTrafficUpdates updates;
      for (const auto& item : d) {
        requireObject(item, "requestTraffic item");
        requireText(item, "id", "requestTraffic item");
        if (!item.contains("upload") || !item["upload"].is_number() || !item.contains("download") ||
            !item["download"].is_number()) {
          throw std::invalid_argument("requestTraffic item needs numbers");
        }
        updates[item["id"].get<std::string>()] = {
            static_cast<long long>(item["download"].get<double>()),
            static_cast<long long>(item["upload"].get<double>())};
      }
      listener.onRequestTraffic(updates);
      break;
    }
    case CoreEventType::dns: checkDns(d); listener.onDns(d); break;
    case CoreEventType::loaded: listener.onLoaded(requireString(d, "loaded")); break;
    case CoreEventType::crash: listener.onCrash(requireString(d, "crash")); break;
    case CoreEventType::geoUpdate: {
      requireObject(d, "geoUpdate");
      requireText(d, "type", "geoUpdate");
      if (!d.contains("updating") || !d["updating"].is_boolean()) {
        throw std::invalid_argument("geoUpdate needs a boolean \"updating\"");
      }
      optionalType(d, "skipped", &Json::is_boolean, "geoUpdate");
      optionalType(d, "error", &Json::is_string, "geoUpdate");
      GeoUpdateEvent u;
      u.type = d["type"];
      u.updating = d["updating"];
      // skipped is false unless it is present as true.
      u.skipped = d.contains("skipped") && d["skipped"].is_boolean() && d["skipped"].get<bool>();
      if (d.contains("error") && d["error"].is_string()) u.error = d["error"].get<std::string>();
      listener.onGeoUpdate(u);
      break;
    }
    case CoreEventType::routeChanged: listener.onRouteChanged(routeSnapshot(d)); break;
    case CoreEventType::dialerLoop: listener.onDialerLoop(requireString(d, "dialerLoop")); break;
  }
}

CoreEventManager::CoreEventManager() {
  // Events pass through the controller's stream, so sendEvent returns before any listener runs.
  subscription_ = controller_.stream().listen([this](const CoreEvent& e) { dispatch(e); });
}

// Cancelled so the stream can't call dispatch on a destroyed manager.
CoreEventManager::~CoreEventManager() { subscription_.cancel(); }

void CoreEventManager::sendEvent(CoreEvent event) { controller_.add(std::move(event)); }

void CoreEventManager::addListener(CoreEventListener* listener) {
  // A listener added twice is stored once and so gets each event once.
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
    listeners_.push_back(listener);
  }
}

void CoreEventManager::removeListener(CoreEventListener* listener) {
  std::erase(listeners_, listener);
}

void CoreEventManager::dispatch(const CoreEvent& event) {
  const auto listeners = listeners_;  // a listener removed meanwhile still gets this one
  for (CoreEventListener* l : listeners) {
    try {
      dispatchCoreEvent(event, *l);
    } catch (const std::exception& e) {
      commonPrint().log("Unable to dispatch Core event " + std::string(enumName(event.type)) + ": " +
                            e.what(),
                        LogLevel::error);
    }
  }
}

CoreEventManager& coreEventManager() {
  // Created on first use and never deleted, so it stays usable during static destruction.
  static auto* manager = new CoreEventManager();
  return *manager;
}

}  // namespace zorvik

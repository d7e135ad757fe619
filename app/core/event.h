// Core events and the one bus that delivers them. Events are queued with
// sendEvent and handed, after the current step and in the order sent, to
// every registered listener through the handler of their type. A listener
// that fails is logged and the others still run. UI thread only.
//
//   coreEventManager().addListener(&container);
//   coreEventManager().sendEvent(CoreEvent{CoreEventType::crash, "lost"});
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/enum/enum_traits.h"
#include "platform/runtime/stream.h"

namespace zorvik {

using Json = nlohmann::ordered_json;

ZORVIK_ENUM(CoreEventType, log, delay, request, requestTraffic, dns, loaded, crash, geoUpdate,
            routeChanged, dialerLoop)

struct CoreEvent {
  CoreEventType type = CoreEventType::log;
  Json data;

  // {"type": wire name, "data": any}; an unknown type throws ArgumentError
  // naming the supported types.
  static CoreEvent fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const CoreEvent&) const = default;
};

// Connection id to (download, upload).
using RequestTrafficUpdates = std::map<std::string, std::pair<long long, long long>>;

struct GeoUpdateEvent {
  std::string type;
  bool updating = false;
  bool skipped = false;
  std::optional<std::string> error;
};

// Receives decoded events. Records whose model types live elsewhere arrive
// as their checked JSON objects.
class CoreEventListener {
 public:
  virtual ~CoreEventListener() = default;
  virtual void onLog(const Json& log) {}
  virtual void onDelay(const Json& delay) {}
  virtual void onRequest(const Json& trackerInfo) {}
  virtual void onRequestTraffic(const RequestTrafficUpdates& updates) {}
  virtual void onDns(const Json& dnsQuery) {}
  virtual void onLoaded(const std::string& providerName) {}
  virtual void onCrash(const std::string& message) {}
  virtual void onGeoUpdate(const GeoUpdateEvent& update) {}
  virtual void onRouteChanged(const Json& snapshot) {}
  virtual void onDialerLoop(const std::string& proxyName) {}
};

// Decodes event data for its type and calls the listener; throws when the
// data does not decode.
void dispatchCoreEvent(const CoreEvent& event, CoreEventListener& listener);

class CoreEventManager {
 public:
  CoreEventManager();
  ~CoreEventManager();
  CoreEventManager(const CoreEventManager&) = delete;
  CoreEventManager& operator=(const CoreEventManager&) = delete;

  void sendEvent(CoreEvent event);
  void addListener(CoreEventListener* listener);
  void removeListener(CoreEventListener* listener);

 private:
  void dispatch(const CoreEvent& event);

  rt::StreamController<CoreEvent> controller_;
  rt::StreamSubscription subscription_;
  std::vector<CoreEventListener*> listeners_;
};

// The process-wide bus, made on first use on the UI thread.
CoreEventManager& coreEventManager();

}  // namespace zorvik

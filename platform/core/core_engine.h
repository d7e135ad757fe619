// The stand-in core's request handling: one JSON object per frame in, answers
// and "message" callbacks out. Keeps the configuration it was given, the
// proxy selections, the mixed-port listener with its connections and traffic,
// and the data directory where large answers are spilled. Lives on the one Qt
// thread of the core process.
//
//   CoreEngine engine([&](std::string frame) { link.send(frame); }, Faults::fromEnvironment());
//   engine.onFrame(payload);
#pragma once

#include "platform/core/config.h"
#include "platform/core/faults.h"
#include "platform/core/mixed_listener.h"

#include <nlohmann/json.hpp>

#include <QObject>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

// A failure answered to the client as {"code", "message", "details"}.
struct CoreError : std::runtime_error {
  CoreError(std::string c, const std::string& message, Json d = nullptr)
      : std::runtime_error(message), code(std::move(c)), details(std::move(d)) {}
  std::string code;
  Json details;
};

class CoreEngine {
 public:
  using Send = std::function<void(const std::string& payload)>;

  CoreEngine(Send send, Faults faults);
  ~CoreEngine();
  CoreEngine(const CoreEngine&) = delete;
  CoreEngine& operator=(const CoreEngine&) = delete;

  void onFrame(const std::string& payload);

  // Exposed for tests of the routing.
  RouteDecision route(const std::string& host, int port) const;
  const CoreConfig& config() const { return config_; }

 private:
  using Reply = std::function<void(Json result)>;
  using ReplyError = std::function<void(const CoreError&)>;

  // Answers synchronously (a value) or later through the reply (nullopt).
  std::optional<Json> dispatch(const std::string& method, const Json& args, Reply reply,
                               ReplyError fail);
  void respond(const std::string& id, const Json& result, const Json& fault);
  void respondError(const std::string& id, const CoreError& error);
  void sendResponse(Json response, bool forceSpill, bool spillOutside, bool spillList);
  void emitEvent(const char* type, Json data);
  void log(const std::string& level, const std::string& text);
  std::string spillFolder() const;
  std::string writeSpill(const std::string& folder, const std::string& stem,
                         const std::string& content);

  CoreConfig loadConfigFile(const Json& args) const;
  Json buildDocument(const std::string& path, const std::string& overlay) const;
  void applySetup(const Json& args);
  void applyUpdate(const Json& args);
  std::string pick(const GroupDef& group) const;
  RouteDecision resolve(const std::string& target, RouteDecision decision) const;
  Json proxiesSnapshot() const;
  Json providerJson(const ProviderDef& p) const;
  Json routeSnapshot() const;
  void routeChanged();
  void testDelay(const Json& args, Reply reply);
  void sampleTraffic();

  Send send_;
  Faults faults_;
  std::string homeDir_;
  bool initialized_ = false;
  CoreConfig config_;
  int portOverride_ = -1;
  std::string modeOverride_;
  std::string logLevel_ = "info";
  Json options_ = Json::object();
  std::map<std::string, std::string> selected_;
  std::map<std::string, std::optional<long long>> delays_;
  std::map<std::string, std::string> sideLoaded_;
  std::map<std::string, std::string> providerUpdated_;
  std::map<std::string, std::vector<std::string>> dnsCache_;
  std::unique_ptr<MixedListener> listener_;
  bool logStreaming_ = false;
  bool watchingRoutes_ = false;
  long long coreEpoch_ = 0;
  long long routeVersion_ = 0;
  long long spillCounter_ = 0;
  TrafficTotals lastSample_;
  Json current_ = {{"up", 0}, {"down", 0}};
  Json currentProxy_ = {{"up", 0}, {"down", 0}};
  QTimer trafficTimer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace corvane

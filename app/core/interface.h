// The one typed entry to the core: an operation per core method with its
// arguments, result shape and time limit, on top of one raw call that the
// desktop stack implements over the pipe. Records whose model types live
// elsewhere travel as checked JSON. UI thread only.
//
//   rt::Future<Json> groups = core.getProxies();
//   co_await core.startListener();
#pragma once

#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/exception.h"
#include "app/core/method.h"
#include "app/enum/enum.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/future.h"

namespace zorvik {

// Turns a decoded "result" into what the caller wants; must take and return
// plain data only, since large frames apply it on a worker.
using ResultModel = std::function<Json(const Json&)>;

// The default model of "connection.list": the objects of its "connections"
// list (anything else counts as empty).
Json connectionsOf(const Json& result);

// The default model of a method, if it has one.
ResultModel defaultResultModel(CoreMethod method);

ZORVIK_ENUM(ServiceProbeStatus, available, unavailable, restricted, disallowedIsp, blocked,
            unsupportedRegion, originalsOnly, comingSoon, timeout, failed)
ZORVIK_ENUM_WIRE(ServiceProbeStatus, "available", "unavailable", "restricted", "disallowed-isp",
                 "blocked", "unsupported-region", "originals-only", "coming-soon", "timeout",
                 "failed")
// The status of a wire id; failed for any other text.
ServiceProbeStatus serviceProbeStatusById(std::string_view id);

ZORVIK_ENUM(RuleProviderBehavior, domain, ipcidr, classical)
ZORVIK_ENUM(RuleProviderFormat, yaml, text, mrs)

// debug for time-outs and unavailable-core codes, warning otherwise.
LogLevel coreFailureLogLevel(std::exception_ptr failure);
// A time-out, "no_response" or "core_unavailable".
bool isUnansweredCoreError(std::exception_ptr failure);

// Time limits of the probes: ms × budgetFactor, plus 5 s.
rt::Duration coreProbeGuard(long long ms, double budgetFactor = 2);

class CoreHandlerInterface {
 public:
  virtual ~CoreHandlerInterface() = default;

  // The raw call; a missing timeout means the default of 180 s.
  virtual rt::Future<Json> call(CoreMethod method, Json arguments = nullptr,
                                ResultModel model = nullptr,
                                std::optional<rt::Duration> timeout = std::nullopt) = 0;

  // core
  rt::Future<void> init(const Json& initParams);
  rt::Future<bool> isInit();
  rt::Future<void> forceGc();
  rt::Future<Json> getMemoryStats();
  // config
  rt::Future<void> setupConfig(const Json& setupParams);
  rt::Future<void> updateConfig(const Json& updateParams);
  rt::Future<std::optional<std::string>> validateConfig(const std::string& path);
  rt::Future<std::string> decryptConfig(const std::string& path, const std::string& ageSecretKey);
  rt::Future<Json> readConfig(const std::string& path);
  // profile
  rt::Future<Json> getProfileBase(const std::string& path);
  rt::Future<Json> getProfileOutbounds(const std::string& path);
  rt::Future<std::string> buildProfile(const Json& setupBase);
  rt::Future<void> clearEffect(long long profileId);
  // proxy
  rt::Future<Json> getProxies();
  rt::Future<Json> changeProxy(const Json& changeProxyParams);
  rt::Future<std::optional<Json>> getProxyDefinition(const std::string& name);
  rt::Future<Json> testDelay(const Json& testDelayParams);
  rt::Future<std::vector<Json>> convertProxies(const std::string& path);
  rt::Future<std::vector<std::vector<Json>>> decodeShareLinks(const std::vector<std::string>& lines);
  rt::Future<std::map<long long, std::string>> validateFilters(const std::vector<std::string>& filters);
  // provider
  rt::Future<std::vector<Json>> getExternalProviders();
  rt::Future<std::optional<Json>> getExternalProvider(const std::string& name);
  rt::Future<void> updateExternalProvider(const std::string& name);
  rt::Future<void> sideLoadExternalProvider(const std::string& data, const std::string& name);
  // rule sets
  rt::Future<std::string> dumpRuleSet(const std::string& path);
  rt::Future<std::pair<RuleProviderBehavior, RuleProviderFormat>> compileRuleSet(
      const std::string& name, const std::string& url = "");
  // traffic
  rt::Future<Json> getTraffic(bool onlyProxy);
  rt::Future<Json> getTotalTraffic(bool onlyProxy);
  rt::Future<void> resetTraffic();
  // connections; the presenter runs as the model, on a worker for large lists
  rt::Future<Json> getConnectionsWith(ResultModel presenter);
  rt::Future<long long> getConnectionCount();
  rt::Future<void> closeConnection(const std::string& id);
  rt::Future<void> closeConnections();
  rt::Future<void> resetConnections();
  rt::Future<void> clearDnsCache();
  rt::Future<void> reportNetworkChange();
  // logs and listener
  rt::Future<void> startLog();
  rt::Future<void> stopLog();
  rt::Future<void> startListener();
  rt::Future<void> stopListener();
  // routes and probes
  rt::Future<Json> watchRoute(bool watch);
  rt::Future<Json> checkRoutes(const Json& checkRoutesParams);
  rt::Future<Json> outboundIp(const Json& outboundIpParams);
  rt::Future<std::vector<Json>> serviceCheck(const Json& serviceCheckParams);
  // mitm
  rt::Future<Json> getMitmExchanges(const std::string& id);
  rt::Future<std::optional<Json>> getMitmExchange(long long id);
  rt::Future<std::optional<Json>> getMitmBody(long long id, bool response);

 protected:
  rt::Future<Json> query(CoreMethod method, Json arguments = nullptr, ResultModel model = nullptr,
                         std::optional<rt::Duration> timeout = std::nullopt);
  rt::Future<std::optional<Json>> find(CoreMethod method, Json arguments);
  rt::Future<void> command(CoreMethod method, Json arguments = nullptr);
  rt::Future<void> commandUnobserved(CoreMethod method);
};

}  // namespace zorvik

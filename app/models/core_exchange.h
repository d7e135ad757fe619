// Records exchanged with the proxy core: arguments and answers of its
// methods. Immutable values (see record.h); the JSON forms here are those of
// the proxy selection and the delay test.
//
//   core.changeProxy(ChangeProxyParams{"Proxy", "HK 01"}.toJson());
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/common/record.h"
#include "app/models/subscription_info.h"

namespace zorvik {

// Every option defaults to empty, zero or false.
struct CoreOptions {
  std::string testUrl{};
  bool skipCertVerify = false;
  std::int64_t delayTestTimeout = 0;
  bool mitmCapture = false;
  ZORVIK_RECORD(CoreOptions, testUrl, skipCertVerify, delayTestTimeout, mitmCapture)
};

struct SetupBase {
  std::string path{};
  std::string overlay{};
  ZORVIK_RECORD(SetupBase, path, overlay)
};

struct SetupParams {
  // Left empty, the setup carries no base path or overlay.
  std::optional<SetupBase> base{};
  Map<std::string, std::string> selectedMap{};
  CoreOptions options{};
  ZORVIK_RECORD(SetupParams, base, selectedMap, options)
};

struct ProfileBase {
  // Starts as an empty JSON object, not null, so a default ProfileBase still holds a map.
  Json config = Json::object();
  std::string digest{};
  List<std::string> matchRules{};
  std::int64_t proxies = 0;
  std::int64_t proxyGroups = 0;
  std::int64_t rules = 0;
  ZORVIK_RECORD(ProfileBase, config, digest, matchRules, proxies, proxyGroups, rules)
};

struct InitParams {
  std::string homeDir{};
  std::int64_t version = 0;
  ZORVIK_RECORD(InitParams, homeDir, version)
};

// This record writes its JSON but has no reader of its own; the keys are hyphenated, unlike the
// field names.
struct ChangeProxyParams {
  std::string groupName{};
  std::string proxyName{};
  ZORVIK_RECORD(ChangeProxyParams, groupName, proxyName)

  Json toJson() const { return Json{{"group-name", groupName}, {"proxy-name", proxyName}}; }
};

struct ChangeProxyResult {
  std::string message{};
  bool changed = false;
  ZORVIK_RECORD(ChangeProxyResult, message, changed)

  // Absent or null values read as "" and false.
  static ChangeProxyResult fromJson(const Json& json);
  // Writes both keys every time, so fromJson reads the same values back.
  Json toJson() const { return Json{{"message", message}, {"changed", changed}}; }
};

// The keys follow the same hyphenated style as ChangeProxyParams, and timeout is written as the
// integer it holds.
struct TestDelayParams {
  std::string proxyName{};
  std::string testUrl{};
  std::int64_t timeout = 0;  // whole milliseconds
  ZORVIK_RECORD(TestDelayParams, proxyName, testUrl, timeout)

  Json toJson() const { return Json{{"proxy-name", proxyName}, {"test-url", testUrl}, {"timeout", timeout}}; }
};

struct Delay {
  std::string name{};
  std::string url{};
  // Empty when the record carries no delay value.
  std::optional<std::int64_t> value{};
  ZORVIK_RECORD(Delay, name, url, value)
};

// The coreEpoch and routeVersion pair also appears on RouteCheck, OutboundIpResult and
// ServiceCheckItem.
struct RouteSnapshot {
  std::int64_t coreEpoch = 0;
  std::int64_t routeVersion = 0;
  bool running = false;
  ZORVIK_RECORD(RouteSnapshot, coreEpoch, routeVersion, running)
};

struct RouteHit {
  std::string host{};
  std::string proxy{};
  std::string exit{};
  ZORVIK_RECORD(RouteHit, host, proxy, exit)
};

struct CheckRoutesParams {
  List<List<RouteHit>> routes{};
  ZORVIK_RECORD(CheckRoutesParams, routes)
};

struct RouteCheck {
  std::int64_t coreEpoch = 0;
  std::int64_t routeVersion = 0;
  List<bool> held{};
  ZORVIK_RECORD(RouteCheck, coreEpoch, routeVersion, held)
};

struct OutboundIpParams {
  std::string proxyName{};
  List<std::string> urls{};
  std::int64_t timeout = 0;
  ZORVIK_RECORD(OutboundIpParams, proxyName, urls, timeout)
};

struct OutboundIpResult {
  std::string url{};
  std::string body{};
  std::int64_t delay = 0;
  List<std::string> chains{};
  std::string error{};
  std::int64_t coreEpoch = 0;
  std::int64_t routeVersion = 0;
  List<RouteHit> hits{};
  List<RouteHit> nodeHits{};
  ZORVIK_RECORD(OutboundIpResult, url, body, delay, chains, error, coreEpoch, routeVersion, hits, nodeHits)
};

struct ServiceCheckParams {
  std::string proxyName{};
  List<std::string> names{};
  std::int64_t timeout = 0;
  ZORVIK_RECORD(ServiceCheckParams, proxyName, names, timeout)
};

// status and region are free text, not enums.
struct ServiceCheckItem {
  std::string name{};
  std::string status{};
  std::string region{};
  std::int64_t delay = 0;
  List<std::string> chains{};
  std::int64_t checkedAt = 0;
  std::int64_t coreEpoch = 0;
  std::int64_t routeVersion = 0;
  List<RouteHit> hits{};
  ZORVIK_RECORD(ServiceCheckItem, name, status, region, delay, chains, checkedAt, coreEpoch, routeVersion, hits)
};

struct CoreMemoryStats {
  std::int64_t rss = 0;
  std::int64_t heapInuse = 0;
  std::int64_t heapIdle = 0;
  std::int64_t stackInuse = 0;
  std::int64_t runtimeOther = 0;
  ZORVIK_RECORD(CoreMemoryStats, rss, heapInuse, heapIdle, stackInuse, runtimeOther)
};

// Repeats a subset of MitmExchange's fields; the full record adds ttfb, originalUrl, proto,
// connection, both header maps and the actions.
struct MitmExchangeSummary {
  std::int64_t id = 0;
  DateTime start{};
  bool pending = false;
  std::int64_t duration = 0;
  std::string method{};
  std::string url{};
  std::int64_t status = 0;
  std::int64_t requestSize = 0;
  std::int64_t responseSize = 0;
  std::string error{};
  ZORVIK_RECORD(MitmExchangeSummary, id, start, pending, duration, method, url, status, requestSize,
                responseSize, error)
};

struct MitmExchangeList {
  bool capturing = false;
  std::optional<DateTime> since{};
  List<MitmExchangeSummary> exchanges{};
  bool closed = false;
  ZORVIK_RECORD(MitmExchangeList, capturing, since, exchanges, closed)
};

struct MitmAction {
  std::string kind{};
  std::string phase{};
  std::string detail{};
  ZORVIK_RECORD(MitmAction, kind, phase, detail)
};

struct MitmExchange {
  std::int64_t id = 0;
  DateTime start{};
  bool pending = false;
  std::int64_t duration = 0;
  std::int64_t ttfb = 0;
  std::string method{};
  std::string url{};
  std::string originalUrl{};
  std::string proto{};
  std::int64_t status = 0;
  std::int64_t requestSize = 0;
  std::int64_t responseSize = 0;
  std::string error{};
  std::string connection{};
  // Each header name maps to a list, so a repeated header keeps all of its values.
  Map<std::string, List<std::string>> requestHeader{};
  Map<std::string, List<std::string>> responseHeader{};
  List<MitmAction> actions{};
  ZORVIK_RECORD(MitmExchange, id, start, pending, duration, ttfb, method, url, originalUrl, proto, status,
                requestSize, responseSize, error, connection, requestHeader, responseHeader, actions)
};

struct MitmBody {
  std::string data{};
  bool truncated = false;
  std::string encoding{};
  ZORVIK_RECORD(MitmBody, data, truncated, encoding)
};

struct ExternalProvider {
  std::string name{};
  std::string type{};
  std::string path{};
  std::int64_t count = 0;
  // Empty when the provider carries no subscription details.
  std::optional<SubscriptionInfo> subscriptionInfo{};
  std::string vehicleType{};
  DateTime updateAt{};
  ZORVIK_RECORD(ExternalProvider, name, type, path, count, subscriptionInfo, vehicleType, updateAt)

  // Marks a running update of this provider: "provider_" + name.
  std::string updatingKey() const { return "provider_" + name; }
};

struct ProxiesData {
  // Like ProfileBase::config, this starts as an empty JSON object.
  Json proxies = Json::object();
  List<std::string> all{};
  ZORVIK_RECORD(ProxiesData, proxies, all)
};

}  // namespace zorvik

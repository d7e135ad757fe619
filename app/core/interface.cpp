/*
 * Implements the typed core operations on top of the one virtual call. Each operation packs its
 * arguments into a JSON object and goes through one of four helpers. query treats a null answer as
 * an error, and find turns it into an empty optional. command drops the answer but lets failures
 * through, while commandUnobserved only logs them. The answer is then shape-checked with
 * requireMap, requireMaps or requireText, which throw invalid_argument naming the method's wire
 * name. Free helpers rate failures for logging and turn a probe's millisecond budget into a call
 * time limit.
 */
#include "app/core/interface.h"

#include "app/common/constant.h"
#include "app/common/future.h"
#include "app/common/print.h"

#include <stdexcept>

namespace zorvik {
namespace {

// Builds an object from key, value pairs; GCC 12 mishandles brace lists
// inside co_await expressions, so coroutines use this instead.
inline void fill(Json&) {}
// Takes the arguments two at a time, a key then its value, and recurses on the rest until the
// empty overload ends it; an odd count cannot compile, since no overload takes a lone key. For
// example, obj("id", 7, "response", true) yields {"id":7,"response":true}.
template <class V, class... Rest>
void fill(Json& out, const char* key, V&& value, Rest&&... rest) {
  // Assigning by key means a repeated key keeps only its last value, at the position where
  // ordered_json first inserted it.
  out[key] = Json(std::forward<V>(value));
  fill(out, std::forward<Rest>(rest)...);
}
template <class... A>
Json obj(A&&... kv) {
  // Starting from an empty object means a call with no pairs yields {} rather than null.
  Json out = Json::object();
  fill(out, std::forward<A>(kv)...);
  return out;
}

// Returns a copy of v only when it is a JSON object; callers that need just the check discard the
// copy.
Json requireMap(const Json& v, CoreMethod m) {
  if (!v.is_object()) {
    throw std::invalid_argument("Core answered " + std::string(coreMethodWireName(m)) +
                                " with something that is not a map");
  }
  return v;
}

// Requires a list and checks every element with requireMap, so one non-object item, as in [{}, 1],
// fails the whole answer; an empty list gives an empty vector.
std::vector<Json> requireMaps(const Json& v, CoreMethod m) {
  if (!v.is_array()) {
    throw std::invalid_argument("Core answered " + std::string(coreMethodWireName(m)) +
                                " with something that is not a list");
  }
  std::vector<Json> out;
  for (const auto& item : v) out.push_back(requireMap(item, m));
  return out;
}

std::string requireText(const Json& v, CoreMethod m) {
  if (!v.is_string()) {
    throw std::invalid_argument("Core answered " + std::string(coreMethodWireName(m)) +
                                " with something that is not a text");
  }
  return v.get<std::string>();
}

}  // namespace

// Anything that is not an object holding a "connections" list gives [], and non-object entries are
// dropped: {"connections":[{"id":"a"},5]} becomes [{"id":"a"}].
Json connectionsOf(const Json& result) {
  Json out = Json::array();
  if (result.is_object() && result.contains("connections") && result["connections"].is_array()) {
    for (const auto& c : result["connections"]) {
      if (c.is_object()) out.push_back(c);
    }
  }
  return out;
}

// Only connection.list has a default model; every other method gets an empty function.
ResultModel defaultResultModel(CoreMethod method) {
  if (method == CoreMethod::connectionList) return &connectionsOf;
  return nullptr;
}

// Looks the text up among the wire names, so "disallowed-isp" gives disallowedIsp and an unlisted
// id such as "maybe" gives failed.
ServiceProbeStatus serviceProbeStatusById(std::string_view id) {
  return enumFromWireName<ServiceProbeStatus>(id).value_or(ServiceProbeStatus::failed);
}

// Rethrows the stored failure to sort it by type. A null pointer skips the rethrow and, like any
// unlisted type, ends at warning. A CoreMethodException with code "transport_error" logs at debug;
// one with "empty_result" logs at warning.
LogLevel coreFailureLogLevel(std::exception_ptr failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const CoreTimeoutException&) {
    return LogLevel::debug;
  } catch (const TimeoutException&) {
    return LogLevel::debug;
  } catch (const CoreMethodException& e) {
    return e.isCoreUnavailable() ? LogLevel::debug : LogLevel::warning;
  } catch (...) {
  }
  return LogLevel::warning;
}

// Not the same set as isCoreUnavailable. The transport codes count as answered failures here,
// while "no_response", which coreFailureLogLevel rates as warning, counts as unanswered. A null
// pointer gives false.
bool isUnansweredCoreError(std::exception_ptr failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const CoreTimeoutException&) {
    return true;
  } catch (const TimeoutException&) {
    return true;
  } catch (const CoreMethodException& e) {
    return e.code() == "no_response" || e.code() == "core_unavailable";
  } catch (...) {
  }
  return false;
}

// Widens ms to a double and hands it, with the factor, to coreGuardFor. Callers below pass a fixed
// 10000 for route checks and a factor of 6 for service checks.
rt::Duration coreProbeGuard(long long ms, double budgetFactor) {
  return coreGuardFor(static_cast<double>(ms), budgetFactor);
}

// Awaits the raw call and treats only null as failure, throwing empty_result with the method's
// wire name; any other value, including false or 0, is returned as is.
rt::Future<Json> CoreHandlerInterface::query(CoreMethod method, Json arguments, ResultModel model,
                                             std::optional<rt::Duration> timeout) {
  Json result = co_await call(method, std::move(arguments), std::move(model), timeout);
  if (result.is_null()) {
    throw CoreMethodException("empty_result",
                              "Core answered " + std::string(coreMethodWireName(method)) + " with nothing");
  }
  co_return result;
}

// Makes the same call without a model or timeout, but maps null to an empty optional, for lookups
// where absence is a normal answer.
rt::Future<std::optional<Json>> CoreHandlerInterface::find(CoreMethod method, Json arguments) {
  Json result = co_await call(method, std::move(arguments));
  if (result.is_null()) co_return std::nullopt;
  co_return std::optional<Json>(std::move(result));
}

// Awaits the call only for its failures: the answer is dropped and any exception reaches the
// caller.
rt::Future<void> CoreHandlerInterface::command(CoreMethod method, Json arguments) {
  co_await call(method, std::move(arguments));
}

// Any failure is caught, kept as an exception pointer and logged after the handler at the level
// coreFailureLogLevel picks. The returned future therefore completes without an exception. No
// arguments are sent.
rt::Future<void> CoreHandlerInterface::commandUnobserved(CoreMethod method) {
  std::exception_ptr failure;
  try {
    co_await call(method);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    commonPrint().log(std::string(coreMethodWireName(method)) + " failed: " + compactError(failure),
                      coreFailureLogLevel(failure));
  }
}

// These forwarders are not coroutines. They copy the parameter into the JSON argument and return
// the helper's future directly.
rt::Future<void> CoreHandlerInterface::init(const Json& p) { return command(CoreMethod::coreInit, p); }
rt::Future<bool> CoreHandlerInterface::isInit() {
  // query has already rejected null, so only a non-boolean value such as 1 reaches this check.
  Json r = co_await query(CoreMethod::coreInitialized);
  if (!r.is_boolean()) throw std::invalid_argument("Core answered core.initialized with a non-boolean");
  co_return r.get<bool>();
}
rt::Future<void> CoreHandlerInterface::forceGc() { return command(CoreMethod::coreGc); }
rt::Future<Json> CoreHandlerInterface::getMemoryStats() {
  co_return requireMap(co_await query(CoreMethod::coreMemory), CoreMethod::coreMemory);
}
rt::Future<void> CoreHandlerInterface::setupConfig(const Json& p) {
  return command(CoreMethod::configSetup, p);
}
rt::Future<void> CoreHandlerInterface::updateConfig(const Json& p) {
  return command(CoreMethod::configUpdate, p);
}
rt::Future<std::optional<std::string>> CoreHandlerInterface::validateConfig(const std::string& path) {
  // A null answer yields nullopt; any other answer must be text, which is returned.
  auto r = co_await find(CoreMethod::configValidate, obj("path", path));
  if (!r) co_return std::nullopt;
  co_return std::optional<std::string>(requireText(*r, CoreMethod::configValidate));
}
rt::Future<std::string> CoreHandlerInterface::decryptConfig(const std::string& path,
                                                            const std::string& key) {
  // The key travels under "age-secret-key" next to "path", and the answer must be text.
  co_return requireText(co_await query(CoreMethod::configDecrypt,
                                       obj("path", path, "age-secret-key", key)),
                        CoreMethod::configDecrypt);
}
rt::Future<Json> CoreHandlerInterface::readConfig(const std::string& path) {
  co_return requireMap(co_await query(CoreMethod::configRead, obj("path", path)),
                       CoreMethod::configRead);
}
rt::Future<Json> CoreHandlerInterface::getProfileBase(const std::string& path) {
  Json r = requireMap(co_await query(CoreMethod::profileBase, obj("path", path)),
                      CoreMethod::profileBase);
  // The answer must carry an object "config" and a string "digest"; other keys pass through
  // unchecked.
  if (!r.contains("config") || !r["config"].is_object() || !r.contains("digest") ||
      !r["digest"].is_string()) {
    throw std::invalid_argument("Core answered profile.base without config and digest");
  }
  co_return r;
}
rt::Future<Json> CoreHandlerInterface::getProfileOutbounds(const std::string& path) {
  co_return requireMap(co_await query(CoreMethod::profileOutbounds, obj("path", path)),
                       CoreMethod::profileOutbounds);
}
rt::Future<std::string> CoreHandlerInterface::buildProfile(const Json& setupBase) {
  co_return requireText(co_await query(CoreMethod::profileBuild, setupBase), CoreMethod::profileBuild);
}
rt::Future<void> CoreHandlerInterface::clearEffect(long long profileId) {
  return command(CoreMethod::profileClearEffect, obj("profile-id", profileId));
}
rt::Future<Json> CoreHandlerInterface::getProxies() {
  Json r = requireMap(co_await query(CoreMethod::proxyList), CoreMethod::proxyList);
  // Both keys are required with their types, "proxies" an object and "all" a list; a missing or
  // mistyped one throws invalid_argument.
  if (!r.contains("proxies") || !r["proxies"].is_object() || !r.contains("all") || !r["all"].is_array()) {
    throw std::invalid_argument("Core answered proxy.list without proxies and all");
  }
  co_return r;
}
rt::Future<Json> CoreHandlerInterface::changeProxy(const Json& p) {
  co_return requireMap(co_await query(CoreMethod::proxySelect, p), CoreMethod::proxySelect);
}
rt::Future<std::optional<Json>> CoreHandlerInterface::getProxyDefinition(const std::string& name) {
  auto r = co_await find(CoreMethod::proxyDefinition, obj("name", name));
  // Called only for its check, which throws on a non-object; the optional is returned unchanged,
  // and the provider, exchange and body lookups below follow the same pattern.
  if (r) requireMap(*r, CoreMethod::proxyDefinition);
  co_return r;
}
rt::Future<Json> CoreHandlerInterface::testDelay(const Json& p) {
  // Delay tests pass an explicit 30 s limit instead of relying on the call's default.
  co_return requireMap(co_await query(CoreMethod::proxyTestDelay, p, nullptr, std::chrono::seconds(30)),
                       CoreMethod::proxyTestDelay);
}
rt::Future<std::vector<Json>> CoreHandlerInterface::convertProxies(const std::string& path) {
  co_return requireMaps(co_await query(CoreMethod::proxyConvert, obj("path", path)),
                        CoreMethod::proxyConvert);
}
rt::Future<std::vector<std::vector<Json>>> CoreHandlerInterface::decodeShareLinks(
    const std::vector<std::string>& lines) {
  Json r = co_await query(CoreMethod::shareLinkDecode, obj("lines", lines));
  // The answer must be a list whose every element is itself a list of objects; [[{...}],[]] yields
  // two inner vectors, the second one empty.
  if (!r.is_array()) throw std::invalid_argument("Core answered shareLink.decode with a non-list");
  std::vector<std::vector<Json>> out;
  for (const auto& line : r) out.push_back(requireMaps(line, CoreMethod::shareLinkDecode));
  co_return out;
}
rt::Future<std::map<long long, std::string>> CoreHandlerInterface::validateFilters(
    const std::vector<std::string>& filters) {
  Json r = co_await query(CoreMethod::filterValidate, obj("filters", filters));
  if (!r.is_array()) throw std::invalid_argument("Core answered filter.validate with a non-list");
  std::map<long long, std::string> out;
  for (const auto& item : r) {
    // Items without a numeric "index" and a text "message" are skipped rather than rejected. The
    // index is read as a double and truncated, and a repeated index keeps the last message. For
    // example, [{"index":2,"message":"a"},{"index":2.9,"message":"b"}] gives {2:"b"}.
    if (item.is_object() && item.contains("index") && item["index"].is_number() &&
        item.contains("message") && item["message"].is_string()) {
      out[static_cast<long long>(item["index"].get<double>())] = item["message"].get<std::string>();
    }
  }
  co_return out;
}
rt::Future<std::vector<Json>> CoreHandlerInterface::getExternalProviders() {
  co_return requireMaps(co_await query(CoreMethod::providerList), CoreMethod::providerList);
}
rt::Future<std::optional<Json>> CoreHandlerInterface::getExternalProvider(const std::string& name) {
  auto r = co_await find(CoreMethod::providerGet, obj("name", name));
  if (r) requireMap(*r, CoreMethod::providerGet);
  co_return r;
}
rt::Future<void> CoreHandlerInterface::updateExternalProvider(const std::string& name) {
  return command(CoreMethod::providerUpdate, obj("name", name));
}
rt::Future<void> CoreHandlerInterface::sideLoadExternalProvider(const std::string& data,
                                                                const std::string& name) {
  return command(CoreMethod::providerSideLoad, obj("name", name, "data", data));
}
rt::Future<std::string> CoreHandlerInterface::dumpRuleSet(const std::string& path) {
  co_return requireText(co_await query(CoreMethod::ruleSetDump, obj("path", path)),
                        CoreMethod::ruleSetDump);
}
rt::Future<std::pair<RuleProviderBehavior, RuleProviderFormat>> CoreHandlerInterface::compileRuleSet(
    const std::string& name, const std::string& url) {
  Json r = requireMap(co_await query(CoreMethod::ruleSetCompile, obj("name", name, "url", url)),
                      CoreMethod::ruleSetCompile);
  // Both names must match an enum value or the call throws invalid_argument; a key present with a
  // non-text value throws from the JSON library's value instead.
  auto behavior = enumFromName<RuleProviderBehavior>(r.value("behavior", std::string()));
  auto format = enumFromName<RuleProviderFormat>(r.value("format", std::string()));
  if (!behavior || !format) throw std::invalid_argument("Core answered ruleSet.compile with unknown names");
  co_return std::pair{*behavior, *format};
}
rt::Future<Json> CoreHandlerInterface::getTraffic(bool onlyProxy) {
  co_return requireMap(co_await query(CoreMethod::trafficCurrent, obj("only-proxy", onlyProxy)),
                       CoreMethod::trafficCurrent);
}
rt::Future<Json> CoreHandlerInterface::getTotalTraffic(bool onlyProxy) {
  co_return requireMap(co_await query(CoreMethod::trafficTotal, obj("only-proxy", onlyProxy)),
                       CoreMethod::trafficTotal);
}
// Traffic reset goes through commandUnobserved, so its failures are only logged.
rt::Future<void> CoreHandlerInterface::resetTraffic() { return commandUnobserved(CoreMethod::trafficReset); }
rt::Future<Json> CoreHandlerInterface::getConnectionsWith(ResultModel presenter) {
  // Wraps the presenter so it sees connectionsOf's list instead of the raw answer. The lambda
  // holds its own copy of the presenter, so the model stays valid after this function returns.
  ResultModel model = [presenter](const Json& result) { return presenter(connectionsOf(result)); };
  // This function is not a coroutine and passes no timeout, so the call's default limit applies.
  return query(CoreMethod::connectionList, nullptr, std::move(model));
}
rt::Future<long long> CoreHandlerInterface::getConnectionCount() {
  Json r = co_await query(CoreMethod::connectionCount);
  if (!r.is_number()) throw std::invalid_argument("Core answered connection.count with a non-number");
  // A number is read through a double and truncated toward zero, so 7.0 gives 7.
  co_return static_cast<long long>(r.get<double>());
}
rt::Future<void> CoreHandlerInterface::closeConnection(const std::string& id) {
  return command(CoreMethod::connectionClose, obj("id", id));
}
rt::Future<void> CoreHandlerInterface::closeConnections() { return command(CoreMethod::connectionCloseAll); }
rt::Future<void> CoreHandlerInterface::resetConnections() { return command(CoreMethod::connectionReset); }
rt::Future<void> CoreHandlerInterface::clearDnsCache() { return command(CoreMethod::dnsClearCache); }
rt::Future<void> CoreHandlerInterface::reportNetworkChange() { return command(CoreMethod::networkChanged); }
// Log start and stop, like traffic reset, never throw to the caller.
rt::Future<void> CoreHandlerInterface::startLog() { return commandUnobserved(CoreMethod::logStart); }
rt::Future<void> CoreHandlerInterface::stopLog() { return commandUnobserved(CoreMethod::logStop); }
rt::Future<void> CoreHandlerInterface::startListener() { return command(CoreMethod::listenerStart); }
rt::Future<void> CoreHandlerInterface::stopListener() { return command(CoreMethod::listenerStop); }
rt::Future<Json> CoreHandlerInterface::watchRoute(bool watch) {
  co_return requireMap(co_await query(CoreMethod::routeWatch, obj("watch", watch)),
                       CoreMethod::routeWatch);
}
rt::Future<Json> CoreHandlerInterface::checkRoutes(const Json& p) {
  // Route checks use a fixed 10000 ms budget with the default factor of 2.
  co_return requireMap(co_await query(CoreMethod::routeCheck, p, nullptr, coreProbeGuard(10000)),
                       CoreMethod::routeCheck);
}
rt::Future<Json> CoreHandlerInterface::outboundIp(const Json& p) {
  // The guard follows the request's own "timeout" when it is a number, truncated to whole
  // milliseconds; a missing or non-numeric value gives 0. serviceCheck reads it the same way.
  const long long ms = p.is_object() && p.contains("timeout") && p["timeout"].is_number()
                           ? static_cast<long long>(p["timeout"].get<double>())
                           : 0;
  co_return requireMap(co_await query(CoreMethod::probeOutboundIp, p, nullptr, coreProbeGuard(ms)),
                       CoreMethod::probeOutboundIp);
}
rt::Future<std::vector<Json>> CoreHandlerInterface::serviceCheck(const Json& p) {
  const long long ms = p.is_object() && p.contains("timeout") && p["timeout"].is_number()
                           ? static_cast<long long>(p["timeout"].get<double>())
                           : 0;
  // Service probes scale the same budget by 6 instead of 2, and the answer must be a list of
  // objects.
  co_return requireMaps(co_await query(CoreMethod::probeServices, p, nullptr, coreProbeGuard(ms, 6)),
                        CoreMethod::probeServices);
}
rt::Future<Json> CoreHandlerInterface::getMitmExchanges(const std::string& id) {
  co_return requireMap(co_await query(CoreMethod::mitmExchanges, obj("id", id)),
                       CoreMethod::mitmExchanges);
}
rt::Future<std::optional<Json>> CoreHandlerInterface::getMitmExchange(long long id) {
  auto r = co_await find(CoreMethod::mitmExchange, obj("id", id));
  if (r) requireMap(*r, CoreMethod::mitmExchange);
  co_return r;
}
rt::Future<std::optional<Json>> CoreHandlerInterface::getMitmBody(long long id, bool response) {
  auto r = co_await find(CoreMethod::mitmBody, obj("id", id, "response", response));
  if (r) requireMap(*r, CoreMethod::mitmBody);
  co_return r;
}

}  // namespace zorvik

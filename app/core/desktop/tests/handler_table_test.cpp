// Every operation of the typed interface: its wire name, arguments and time
// limit, and how its answer is shaped.
#include "app/core/interface.h"

#include <gtest/gtest.h>

#include "app/common/constant.h"
#include "platform/runtime/loop.h"

namespace zorvik {
namespace {

using namespace std::chrono_literals;

// Test double for CoreHandlerInterface that records each call() instead of talking to a core. The
// test below expects every typed operation to reach call() exactly once, so the recorded method,
// arguments and timeout are what that operation puts on the wire.
class RecordingCore final : public CoreHandlerInterface {
 public:
  // One recorded call. hasModel notes only whether a result model was passed, not which one.
  struct Sent {
    CoreMethod method;
    Json arguments;
    std::optional<rt::Duration> timeout;
    bool hasModel;
  };
  // Records the call first, then runs the canned answer through the model before looking at fail.
  // A set failure therefore still lets the model run, and its shaped result is thrown away.
  rt::Future<Json> call(CoreMethod method, Json arguments, ResultModel model,
                        std::optional<rt::Duration> timeout) override {
    sent.push_back({method, arguments, timeout, static_cast<bool>(model)});
    Json r = answer;
    if (model) r = model(r);
    // While fail is set, every call fails with the same exception, including calls whose callers
    // never read the result.
    if (fail) return rt::Future<Json>::failed(*fail);
    return rt::Future<Json>::value(r);
  }
  std::vector<Sent> sent;
  // Empty object by default; each table case overwrites it with an answer of the shape its
  // operation expects.
  Json answer = Json::object();
  std::optional<CoreMethodException> fail;
};

// Runs one table row per operation. It then checks that the rows plus the list of unsent names
// cover every CoreMethod enumerator.
TEST(CoreHandlerTableTest, EveryOperationSendsItsWireNameArgumentsAndLimit) {
  rt::TestLoop loop;
  RecordingCore core;
  // Zero stands for an omitted timeout, because the assertion below maps an empty optional to
  // zero. An explicit zero limit would look the same as none.
  const rt::Duration byDefault = rt::Duration::zero();  // none given: the client's 180 s
  // answer is fed back through the operation's model so its shaping code gets input of the right
  // form. For example, proxy.list receives an object with proxies and all, and connection.count
  // receives a number.
  struct Case {
    const char* wire;
    std::function<void()> invoke;
    Json arguments;
    rt::Duration limit;
    Json answer;
  };
  const Json obj = Json::object();
  const Json traffic = {{"up", 1}, {"down", 2}};
  // Only four operations carry their own limit: testDelay 30 s, route.check 25 s, outboundIp 11 s
  // and serviceCheck 23 s. Some rows also show arguments being reshaped. compileRuleSet adds an
  // empty url, clearEffect sends profile-id, and getMitmExchanges passes its id as a string while
  // getMitmExchange passes a number.
  const std::vector<Case> cases = {
      {"core.init", [&] { core.init({{"home-dir", "/h"}, {"version", 3}}).ignore(); },
       {{"home-dir", "/h"}, {"version", 3}}, byDefault, nullptr},
      {"core.initialized", [&] { core.isInit().ignore(); }, nullptr, byDefault, true},
      {"core.gc", [&] { core.forceGc().ignore(); }, nullptr, byDefault, nullptr},
      {"core.memory", [&] { core.getMemoryStats().ignore(); }, nullptr, byDefault, obj},
      {"config.setup", [&] { core.setupConfig({{"selected-map", obj}}).ignore(); }, {{"selected-map", obj}}, byDefault, nullptr},
      {"config.update", [&] { core.updateConfig({{"mode", "rule"}}).ignore(); }, {{"mode", "rule"}}, byDefault, nullptr},
      {"config.validate", [&] { core.validateConfig("/p").ignore(); }, {{"path", "/p"}}, byDefault, nullptr},
      {"config.decrypt", [&] { core.decryptConfig("/p", "K").ignore(); }, {{"path", "/p"}, {"age-secret-key", "K"}}, byDefault, "x"},
      {"config.read", [&] { core.readConfig("/p").ignore(); }, {{"path", "/p"}}, byDefault, obj},
      {"profile.base", [&] { core.getProfileBase("/p").ignore(); }, {{"path", "/p"}}, byDefault, {{"config", obj}, {"digest", "d"}}},
      {"profile.outbounds", [&] { core.getProfileOutbounds("/p").ignore(); }, {{"path", "/p"}}, byDefault, obj},
      {"profile.build", [&] { core.buildProfile({{"path", "/p"}, {"overlay", ""}}).ignore(); }, {{"path", "/p"}, {"overlay", ""}}, byDefault, "/s"},
      {"profile.clearEffect", [&] { core.clearEffect(7).ignore(); }, {{"profile-id", 7}}, byDefault, nullptr},
      {"proxy.list", [&] { core.getProxies().ignore(); }, nullptr, byDefault, {{"proxies", obj}, {"all", Json::array()}}},
      {"proxy.select", [&] { core.changeProxy({{"group-name", "G"}, {"proxy-name", "P"}}).ignore(); }, {{"group-name", "G"}, {"proxy-name", "P"}}, byDefault, obj},
      {"proxy.definition", [&] { core.getProxyDefinition("P").ignore(); }, {{"name", "P"}}, byDefault, nullptr},
      {"proxy.testDelay", [&] { core.testDelay({{"proxy-name", "P"}, {"test-url", "u"}, {"timeout", 5000}}).ignore(); }, {{"proxy-name", "P"}, {"test-url", "u"}, {"timeout", 5000}}, 30s, obj},
      {"proxy.convert", [&] { core.convertProxies("/p").ignore(); }, {{"path", "/p"}}, byDefault, Json::array()},
      {"shareLink.decode", [&] { core.decodeShareLinks({"a"}).ignore(); }, {{"lines", {"a"}}}, byDefault, Json::array()},
      {"filter.validate", [&] { core.validateFilters({"f"}).ignore(); }, {{"filters", {"f"}}}, byDefault, Json::array()},
      {"provider.list", [&] { core.getExternalProviders().ignore(); }, nullptr, byDefault, Json::array()},
      {"provider.get", [&] { core.getExternalProvider("n").ignore(); }, {{"name", "n"}}, byDefault, nullptr},
      {"provider.update", [&] { core.updateExternalProvider("n").ignore(); }, {{"name", "n"}}, byDefault, nullptr},
      {"provider.sideLoad", [&] { core.sideLoadExternalProvider("data", "n").ignore(); }, {{"name", "n"}, {"data", "data"}}, byDefault, nullptr},
      {"ruleSet.dump", [&] { core.dumpRuleSet("/p").ignore(); }, {{"path", "/p"}}, byDefault, "x"},
      {"ruleSet.compile", [&] { core.compileRuleSet("n").ignore(); }, {{"name", "n"}, {"url", ""}}, byDefault, {{"behavior", "domain"}, {"format", "mrs"}}},
      {"traffic.current", [&] { core.getTraffic(true).ignore(); }, {{"only-proxy", true}}, byDefault, traffic},
      {"traffic.total", [&] { core.getTotalTraffic(false).ignore(); }, {{"only-proxy", false}}, byDefault, traffic},
      {"traffic.reset", [&] { core.resetTraffic().ignore(); }, nullptr, byDefault, nullptr},
      {"connection.list", [&] { core.getConnectionsWith([](const Json& l) { return l; }).ignore(); }, nullptr, byDefault, {{"connections", Json::array()}}},
      {"connection.count", [&] { core.getConnectionCount().ignore(); }, nullptr, byDefault, 2.9},
      {"connection.close", [&] { core.closeConnection("c").ignore(); }, {{"id", "c"}}, byDefault, nullptr},
      {"connection.closeAll", [&] { core.closeConnections().ignore(); }, nullptr, byDefault, nullptr},
      {"connection.reset", [&] { core.resetConnections().ignore(); }, nullptr, byDefault, nullptr},
      {"dns.clearCache", [&] { core.clearDnsCache().ignore(); }, nullptr, byDefault, nullptr},
      {"network.changed", [&] { core.reportNetworkChange().ignore(); }, nullptr, byDefault, nullptr},
      {"log.start", [&] { core.startLog().ignore(); }, nullptr, byDefault, nullptr},
      {"log.stop", [&] { core.stopLog().ignore(); }, nullptr, byDefault, nullptr},
      {"listener.start", [&] { core.startListener().ignore(); }, nullptr, byDefault, nullptr},
      {"listener.stop", [&] { core.stopListener().ignore(); }, nullptr, byDefault, nullptr},
      {"route.watch", [&] { core.watchRoute(true).ignore(); }, {{"watch", true}}, byDefault, obj},
      {"route.check", [&] { core.checkRoutes({{"routes", Json::array()}}).ignore(); }, {{"routes", Json::array()}}, 25s, obj},
      {"probe.outboundIp", [&] { core.outboundIp({{"proxy-name", "P"}, {"urls", Json::array()}, {"timeout", 3000}}).ignore(); }, {{"proxy-name", "P"}, {"urls", Json::array()}, {"timeout", 3000}}, 11s, obj},
      {"probe.services", [&] { core.serviceCheck({{"proxy-name", "P"}, {"names", Json::array()}, {"timeout", 3000}}).ignore(); }, {{"proxy-name", "P"}, {"names", Json::array()}, {"timeout", 3000}}, 23s, Json::array()},
      {"mitm.exchanges", [&] { core.getMitmExchanges("7").ignore(); }, {{"id", "7"}}, byDefault, obj},
      {"mitm.exchange", [&] { core.getMitmExchange(7).ignore(); }, {{"id", 7}}, byDefault, nullptr},
      {"mitm.body", [&] { core.getMitmBody(7, true).ignore(); }, {{"id", 7}, {"response", true}}, byDefault, nullptr},
  };
  // Wire names actually exercised, used by the completeness check after the loop.
  std::set<std::string> covered;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wire);
    // Cleared for each case, so the size check proves this one operation made exactly one call.
    core.sent.clear();
    core.answer = c.answer;
    c.invoke();
    // Lets any continuation queued on the test loop run, in case an operation reaches call() only
    // after a loop turn.
    loop.flush();
    ASSERT_EQ(core.sent.size(), 1u);
    EXPECT_EQ(coreMethodWireName(core.sent[0].method), c.wire);
    EXPECT_EQ(core.sent[0].arguments, c.arguments);
    // An absent timeout becomes zero here so it equals byDefault in the table.
    EXPECT_EQ(core.sent[0].timeout.value_or(rt::Duration::zero()), c.limit);
    covered.insert(c.wire);
  }
  // Every method but the nine nobody sends, and the callback name.
  const std::set<std::string> unsent = {"core.crash", "proxy.validate", "shareLink.encode", "geo.update",
                                        "mitm.certificate", "mitm.generateCertificate", "mitm.validate",
                                        "mitm.issueCertificate", "mitm.runScript", "message"};
  // A CoreMethod added with neither a table row nor an entry in unsent fails here, and the
  // streamed wire name says which one.
  for (CoreMethod m : enumValues<CoreMethod>()) {
    const std::string wire(coreMethodWireName(m));
    // The sum of the two counts is nonzero only when the name appears in at least one of the sets.
    EXPECT_NE(covered.count(wire) + unsent.count(wire), 0u) << wire;
  }
}

// Checks how answers are shaped and how failures are sorted, using the recording double and the
// free helper functions.
TEST(CoreHandlerTableTest, AnswersAreShapedAndFailuresClassified) {
  rt::TestLoop loop;
  RecordingCore core;
  // Both proxy.list and provider.get receive null, but they react differently below. The proxy
  // list fails with empty_result while the provider lookup yields an empty optional.
  core.answer = nullptr;
  auto proxies = core.getProxies();
  auto provider = core.getExternalProvider("gone");
  // One well-formed entry and one whose index is not a number. The expected map holds only index 2
  // with "bad", so the malformed entry is dropped instead of failing the whole call.
  core.answer = Json::array({{{"index", 2}, {"message", "bad"}}, {{"index", "x"}}});
  auto filters = core.validateFilters({"a", "b", "c"});
  // A fractional count: 2.9 comes back as 2, so getConnectionCount truncates toward zero.
  core.answer = 2.9;
  auto count = core.getConnectionCount();
  // From here on every call fails. stopLog still completes normally below, so its failure is
  // swallowed rather than passed to the caller.
  core.fail = CoreMethodException("transport_disconnected", "Core transport disconnected");
  auto unobserved = core.stopLog();
  // All five futures were created before any loop turn; this flush settles them together.
  loop.flush();
  try {
    proxies.get();
    // Reached only if get() did not throw.
    ADD_FAILURE();
  } catch (const CoreMethodException& e) {
    EXPECT_EQ(e.code(), "empty_result");
    EXPECT_EQ(e.message(), "Core answered proxy.list with nothing");
  }
  EXPECT_FALSE(provider.get().has_value());
  EXPECT_EQ(filters.get(), (std::map<long long, std::string>{{2, "bad"}}));
  EXPECT_EQ(count.get(), 2);
  EXPECT_NO_THROW(unobserved.get());

  struct Case {
    const char* name;
    std::exception_ptr failure;
    LogLevel level;
    bool unanswered;
  };
  // Time-outs, core_unavailable and no_response count as unanswered. A disconnect logs at debug
  // level but is not unanswered. no_response is unanswered yet logs a warning. Any other code, and
  // any non-core exception, logs a warning and is treated as answered.
  const Case cases[] = {
      {"time-out", std::make_exception_ptr(CoreTimeoutException("Core method x timed out")), LogLevel::debug, true},
      {"disconnected", std::make_exception_ptr(CoreMethodException("transport_disconnected", "m")), LogLevel::debug, false},
      {"unavailable", std::make_exception_ptr(CoreMethodException("core_unavailable", "m")), LogLevel::debug, true},
      {"no response", std::make_exception_ptr(CoreMethodException("no_response", "m")), LogLevel::warning, true},
      {"rejected", std::make_exception_ptr(CoreMethodException("config_rejected", "m")), LogLevel::warning, false},
      {"other", std::make_exception_ptr(std::runtime_error("x")), LogLevel::warning, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(coreFailureLogLevel(c.failure), c.level);
    EXPECT_EQ(isUnansweredCoreError(c.failure), c.unanswered);
  }
  // The id lookup is case-sensitive, and an unknown id maps to failed instead of throwing.
  EXPECT_EQ(serviceProbeStatusById("coming-soon"), ServiceProbeStatus::comingSoon);
  EXPECT_EQ(serviceProbeStatusById("Coming-Soon"), ServiceProbeStatus::failed);
  // Unlike the status lookup, an unknown wire name throws invalid_argument.
  EXPECT_EQ(coreMethodFromWire("shareLink.decode"), CoreMethod::shareLinkDecode);
  EXPECT_THROW(coreMethodFromWire("share.decode"), std::invalid_argument);
}

}  // namespace
}  // namespace zorvik

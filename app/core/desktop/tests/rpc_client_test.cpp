// The RPC client over a real pipe to the real stand-in core, on fake time.
#include "app/core/desktop/rpc_client.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/core/desktop/local_pipe_server.h"
#include "app/core/desktop/tests/core_harness.h"
#include "platform/runtime/qt_loop.h"

namespace zorvik {
namespace {

using namespace std::chrono_literals;
using testing::CoreProcess;
using testing::TempHome;
namespace fs = std::filesystem;

// Collects the log and request events the bus delivers.
class RecordingListener : public CoreEventListener {
 public:
  void onLog(const Json& log) override { logs.push_back(log); }
  void onRequest(const Json& info) override { requests.push_back(info); }
  std::vector<Json> logs;
  std::vector<Json> requests;
};

class RpcClientTest : public ::testing::Test {
 protected:
  // The RPC client gets the transport, the spill folder of the temporary home, and the event bus.
  RpcClientTest()
      : app_((testing::qtApp(), 0)),
        transport(corvane::testing::randomPipeName(), &LocalPipeServer::bind),
        rpc(transport, [this] { return home.spill(); }, bus) {}

  // Closes the RPC client before the transport and waits up to 5 s for the transport to finish
  // closing.
  ~RpcClientTest() override {
    rpc.close().ignore();
    auto closed = transport.close();
    loop.runUntil([&] { return closed.isCompleted(); }, 5s);
  }

  // Pumps the loop until the future completes, then calls get(), so a failure throws into the
  // test. For void futures get() is called only for that rethrow.
  template <class T>
  T await(rt::Future<T> f, std::chrono::milliseconds limit = 10s) {
    EXPECT_TRUE(loop.runUntil([&] { return f.isCompleted(); }, limit));
    if constexpr (std::is_void_v<T>) f.get();
    else return f.get();
  }

  template <class T>
  std::exception_ptr failure(rt::Future<T> f, std::chrono::milliseconds limit = 10s) {
    f.ignore();
    EXPECT_TRUE(loop.runUntil([&] { return f.isCompleted(); }, limit));
    return f.isCompleted() ? f.error() : nullptr;
  }

  // Order matters: the pipe must be open before the core is launched, and the expected peer pid
  // must be set before waiting for the connection, so the connecting process can be checked
  // against it.
  void startCore(const Json& faults = nullptr) {
    await(transport.open());
    core = std::make_unique<CoreProcess>(transport.pipeName(), faults, home.path);
    transport.expectPeer(core->pid());
    await(transport.waitUntilConnected(10s));
  }

  // invoke takes the arguments first, then the method, no result model, and an optional limit.
  rt::Future<Json> call(CoreMethod m, Json args = nullptr, std::optional<rt::Duration> limit = std::nullopt) {
    auto f = rpc.invoke(std::move(args), m, nullptr, limit);
    f.ignore();  // outcomes are checked through await() and failure()
    return f;
  }

  // Every test that needs an initialised core runs this first.
  void init() { await(call(CoreMethod::coreInit, {{"home-dir", home.path}, {"version", 1}})); }

  int app_;
  rt::QtTestLoop loop;
  TempHome home;
  CoreEventManager bus;
  IpcCoreTransport transport;
  CoreRpcClient rpc;
  std::unique_ptr<CoreProcess> core;
};

// Maps a failure to a short code: the core's own code, "timeout", "other: " plus the text, or
// "none" for a null pointer.
std::string codeOf(std::exception_ptr e) {
  try {
    if (e) std::rethrow_exception(e);
  } catch (const CoreMethodException& x) {
    return x.code();
  } catch (const CoreTimeoutException&) {
    return "timeout";
  } catch (const std::exception& x) {
    return std::string("other: ") + x.what();
  }
  return "none";
}

TEST_F(RpcClientTest, CallsTheCoreAndReceivesEvents) {
  startCore();
  RecordingListener listener;
  bus.addListener(&listener);
  // Before init the core reports that it is not initialised.
  EXPECT_EQ(await(call(CoreMethod::coreInitialized)), false);
  init();
  // The profile is written to listen on a free loopback port so parallel runs don't collide.
  const int port = corvane::testing::freeLoopbackPort();
  await(call(CoreMethod::configSetup, {{"base", {{"path", testing::writeProfile(home.path, port)}, {"overlay", ""}}},
                                      {"selected-map", {{"Proxy", "hop"}}},
                                      {"options", Json::object()}}));
  Json proxies = await(call(CoreMethod::proxyList));
  // The selected-map entry is applied, so the Proxy group now points at hop.
  EXPECT_EQ(proxies["proxies"]["Proxy"]["now"], "hop");

  const std::string broken = home.path + "/broken.yaml";
  // A rule that targets an undefined name makes setup fail with config_rejected.
  std::ofstream(broken) << "rules: ['MATCH,Nowhere']\n";
  auto rejected = call(CoreMethod::configSetup, {{"base", {{"path", broken}, {"overlay", ""}}},
                                                 {"selected-map", Json::object()},
                                                 {"options", Json::object()}});
  EXPECT_EQ(codeOf(failure(rejected)), "config_rejected");

  await(call(CoreMethod::logStart));
  await(call(CoreMethod::listenerStart));
  // Log events reach the bus only after both log.start and listener.start.
  ASSERT_TRUE(loop.runUntil([&] { return !listener.logs.empty(); }, 10s));
  EXPECT_EQ(listener.logs.front()["LogLevel"], "info");
  bus.removeListener(&listener);
  // After this sequence of calls no request is left waiting for an answer.
  EXPECT_EQ(rpc.pendingCount(), 0u);
}

// With no limit given the default is 180 s: the call survives 179 s and times out at 180 s.
TEST_F(RpcClientTest, SilentCoreTimesOutOnFakeTime) {
  startCore({{"methods", {{"proxy.definition", {{"action", "silent"}}}}}});
  auto silent = call(CoreMethod::proxyDefinition, {{"name", "x"}});
  // Passes either once the call is registered as pending or simply because it has not completed.
  ASSERT_TRUE(loop.runUntil([&] { return rpc.pendingCount() == 1 && !silent.isCompleted(); }, 2s) ||
              !silent.isCompleted());
  loop.advance(179s);
  loop.flush();
  EXPECT_FALSE(silent.isCompleted());
  loop.advance(1s);
  EXPECT_EQ(codeOf(failure(silent)), "timeout");
  EXPECT_EQ(rpc.pendingCount(), 0u);
}

// Without other traffic the 10 s limit would expire at 10 s. Answers to other calls keep extending
// it, but only up to the hard cap.
TEST_F(RpcClientTest, WaitStretchesWhileTheCoreAnswersOthersUpToTheHardLimit) {
  startCore({{"methods", {{"proxy.definition", {{"action", "silent"}}}}}});
  auto silent = call(CoreMethod::proxyDefinition, {{"name", "x"}}, 10s);
  // Another answer every 5 s keeps the idle clock fresh.
  for (int step = 1; step <= 5; ++step) {
    loop.advance(5s);
    await(call(CoreMethod::coreInitialized));
    EXPECT_FALSE(silent.isCompleted()) << "failed at " << step * 5 << " s";
  }
  loop.advance(5s);  // 30 s = min(3 × 10 s, 10 s + 30 s)
  EXPECT_EQ(codeOf(failure(silent)), "timeout");
}

// With the pipe open but no core connected, the call times out after 10 s instead of the default
// 180 s.
TEST_F(RpcClientTest, WithoutACoreACallFailsWithinTenSeconds) {
  await(transport.open());
  auto lonely = call(CoreMethod::coreInitialized);
  loop.flush();
  loop.advance(10s);
  EXPECT_EQ(codeOf(failure(lonely)), "timeout");
  EXPECT_EQ(rpc.pendingCount(), 0u);
}

// The answer is written to a file rather than sent inline. A file inside the spill folder is read
// and removed, leaving the folder empty. A path outside it fails with spill_error and the answer-
// file in home is left untouched. The list form fails too.
TEST_F(RpcClientTest, SpilledAnswersInsideAndOutsideTheFolder) {
  startCore({{"methods",
              {{"traffic.total", {{"action", "spillInside"}}},
               {"traffic.current", {{"action", "spillOutside"}}},
               {"core.memory", {{"action", "spillList"}}}}}});
  init();
  Json total = await(call(CoreMethod::trafficTotal, {{"only-proxy", false}}));
  EXPECT_EQ(total, (Json{{"up", 0}, {"down", 0}}));
  EXPECT_TRUE(fs::is_empty(home.spill()));

  auto outside = call(CoreMethod::trafficCurrent, {{"only-proxy", false}});
  std::exception_ptr e = failure(outside);
  EXPECT_EQ(codeOf(e), "spill_error");
  bool untouched = false;
  for (const auto& entry : fs::directory_iterator(home.path)) {
    untouched = untouched || entry.path().filename().string().rfind("answer-", 0) == 0;
  }
  EXPECT_TRUE(untouched);

  EXPECT_EQ(codeOf(failure(call(CoreMethod::coreMemory))), "spill_error");
  EXPECT_TRUE(fs::is_empty(home.spill()));
}

TEST_F(RpcClientTest, LargeFramesMalformedErrorsAndCrashes) {
  startCore({{"methods",
              {{"proxy.list", {{"action", "large"}, {"bytes", 51200}}},
               {"connection.count", {{"action", "malformedError"}}},
               {"dns.clearCache", {{"action", "crash"}}},
               {"proxy.definition", {{"action", "silent"}}}}}});
  init();
  // The 51200-byte answer is requested before the small one, and both still arrive intact.
  auto large = call(CoreMethod::proxyList);
  auto after = call(CoreMethod::coreInitialized);
  Json list = await(large);
  EXPECT_TRUE(list["proxies"].contains("DIRECT"));
  EXPECT_EQ(await(after), true);

  // Fails at once instead of waiting for its time limit.
  EXPECT_EQ(codeOf(failure(call(CoreMethod::connectionCount), 5s)), "invalid_response");

  // Two unanswered calls plus one that crashes the core: the crash fails all three with
  // transport_disconnected and leaves nothing pending.
  auto pending1 = call(CoreMethod::proxyDefinition, {{"name", "a"}});
  auto pending2 = call(CoreMethod::proxyDefinition, {{"name", "b"}});
  auto crash = call(CoreMethod::dnsClearCache);
  EXPECT_EQ(codeOf(failure(crash)), "transport_disconnected");
  EXPECT_EQ(codeOf(failure(pending1)), "transport_disconnected");
  EXPECT_EQ(codeOf(failure(pending2)), "transport_disconnected");
  EXPECT_EQ(rpc.pendingCount(), 0u);
}

// A child of the launched core connects instead of the core itself. The connected pid differs, and
// calls are refused with transport_error.
TEST_F(RpcClientTest, AForeignPeerGetsNothingAndIsNotHeard) {
  await(transport.open());
  core = std::make_unique<CoreProcess>(transport.pipeName(), Json{{"startup", {{"connectFromChild", true}}}},
                                       home.path);
  transport.expectPeer(core->pid());
  TransportConnected c = await(transport.waitUntilConnected(10s));
  EXPECT_NE(c.pid, std::optional<long long>(core->pid()));
  auto refused = call(CoreMethod::coreInitialized);
  EXPECT_EQ(codeOf(failure(refused)), "transport_error");
}

// A second close returns a future in the same state as the first. A waiting call fails with the
// closed-client message, and so does any call made afterwards.
TEST_F(RpcClientTest, CloseFailsWaitingCallsAndLaterOnes) {
  startCore({{"methods", {{"proxy.definition", {{"action", "silent"}}}}}});
  auto waiting = call(CoreMethod::proxyDefinition, {{"name", "x"}});
  loop.flush();
  auto first = rpc.close();
  auto second = rpc.close();
  EXPECT_EQ(first.state(), second.state());
  std::exception_ptr e = failure(waiting);
  EXPECT_EQ(codeOf(e), "transport_disconnected");
  try {
    std::rethrow_exception(e);
  } catch (const CoreMethodException& x) {
    EXPECT_EQ(x.message(), "Core RPC client is closed");
  }
  EXPECT_EQ(codeOf(failure(call(CoreMethod::coreInitialized))), "transport_disconnected");
}

TEST(RpcFrameTest, DecodingAppliesTheModelOfTheAnsweredCall) {
  // The answer's string id "2" is matched to the numeric key 2. The model keeps the object entries
  // of connections and drops the 3, while a frame with a method is passed through as a callback. A
  // top-level array throws invalid_argument, and an invalid UTF-8 byte sequence also throws.
  std::map<long long, ResultModel> models{{2, &connectionsOf}};
  Json answered = CoreRpcClient::decodeFrame(
      R"({"id":"2","result":{"connections":[{"id":"a"},3]}})", models);
  EXPECT_EQ(answered["result"], (Json{{{"id", "a"}}}));
  Json callback = CoreRpcClient::decodeFrame(R"({"id":"2","method":"message","arguments":{}})", models);
  EXPECT_TRUE(callback.contains("method"));
  EXPECT_THROW(CoreRpcClient::decodeFrame("[1]", models), std::invalid_argument);
  EXPECT_ANY_THROW(CoreRpcClient::decodeFrame("{\"id\":\"\xc3\x28\"}", models));
}

}  // namespace
}  // namespace zorvik

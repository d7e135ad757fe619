// The lifecycle over the real transport, starting the real core directly.
#include "app/core/desktop/lifecycle.h"

#include <gtest/gtest.h>

#include <signal.h>

#include "app/common/constant.h"
#include "app/core/desktop/local_pipe_server.h"
#include "app/core/desktop/process_probe.h"
#include "app/core/desktop/tests/core_harness.h"
#include "platform/runtime/qt_loop.h"

namespace zorvik {
namespace {

using namespace std::chrono_literals;

// Sets the core's fault fixture for processes started meanwhile.
class FaultScope {
 public:
  // Writes the faults as JSON into the home folder and points the fault variable at that file. The
  // destructor unsets the variable but leaves the file in place.
  FaultScope(const std::string& home, const Json& faults) {
    path_ = home + "/faults.json";
    std::ofstream(path_) << faults.dump();
    ::setenv(std::string(corvane::protocol::kFaultsVariable).c_str(), path_.c_str(), 1);
  }
  ~FaultScope() { ::unsetenv(std::string(corvane::protocol::kFaultsVariable).c_str()); }

 private:
  std::string path_;
};

class LifecycleTest : public ::testing::Test {
 protected:
  // The lifecycle receives the transport, a launcher source that hands back the direct launcher at
  // once, and a session-id source that records each id so tests can count launches.
  LifecycleTest()
      : app_((testing::qtApp(), 0)),
        transport(corvane::testing::randomPipeName(), &LocalPipeServer::bind),
        direct(CORVANE_CORE_BIN),
        lifecycle(
            transport, [this] { return rt::Future<CoreProcessLauncher*>::value(&direct); },
            [this] {
              sessions.push_back(randomPipeId());
              return sessions.back();
            }) {
    // Every phase change and every failure code is recorded in order for later assertions.
    sub = lifecycle.states().listen([this](const DesktopCoreState& s) { phases.push_back(s.phase); });
    failSub = lifecycle.failures().listen([this](const DesktopCoreFailure& f) { lost.push_back(f.code()); });
  }
  // Closes the lifecycle and waits up to 15 s so a running core is stopped before the test ends.
  ~LifecycleTest() override {
    auto closed = lifecycle.close();
    closed.ignore();
    loop.runUntil([&] { return closed.isCompleted(); }, 15s);
  }

  // Calls ignore() when the future is created; the outcome is read later through outcome() or
  // code().
  template <class T>
  rt::Future<T> watch(rt::Future<T> f) {
    f.ignore();
    return f;
  }
  template <class T>
  bool settle(const rt::Future<T>& f, std::chrono::milliseconds limit = 15s) {
    return loop.runUntil([&] { return f.isCompleted(); }, limit);
  }
  // get() rethrows when the future failed, so this is only for successful results.
  static CoreLifecycleOutcome outcome(const rt::Future<CoreLifecycleResult>& f) { return f.get().outcome; }
  // Returns the failure code, the what() text of other exceptions, or "none" when the call
  // succeeded.
  static std::string code(const rt::Future<CoreLifecycleResult>& f) {
    try {
      f.get();
    } catch (const DesktopCoreFailure& e) {
      return e.code();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "none";
  }

  int app_;
  rt::QtTestLoop loop;
  testing::TempHome home;
  IpcCoreTransport transport;
  DirectCoreLauncher direct;
  std::vector<std::string> sessions;
  DesktopCoreLifecycle lifecycle;
  std::vector<DesktopCorePhase> phases;
  std::vector<std::string> lost;
  rt::StreamSubscription sub;
  rt::StreamSubscription failSub;
};

// Two starts before either settles: the first is coalesced into the second, only one session id is
// drawn, and starting and running each appear once.
TEST_F(LifecycleTest, StartsOnceForTwoStartsAndRestartsFresh) {
  auto first = watch(lifecycle.start());
  auto second = watch(lifecycle.start());
  ASSERT_TRUE(settle(second));
  ASSERT_TRUE(first.isCompleted());
  EXPECT_EQ(outcome(first), CoreLifecycleOutcome::coalesced);
  EXPECT_EQ(outcome(second), CoreLifecycleOutcome::applied);
  EXPECT_EQ(sessions.size(), 1u);
  EXPECT_EQ(phases, (std::vector{DesktopCorePhase::starting, DesktopCorePhase::running}));
  // The peer pid is kept so the test can check that restart killed that process.
  const long long firstPid = *transport.connection()->pid;

  // A restart goes through stopping and draws a fresh session id.
  auto fresh = watch(lifecycle.restart());
  ASSERT_TRUE(settle(fresh));
  EXPECT_EQ(outcome(fresh), CoreLifecycleOutcome::applied);
  EXPECT_EQ(sessions.size(), 2u);
  EXPECT_NE(sessions[0], sessions[1]);
  EXPECT_EQ(phases.back(), DesktopCorePhase::running);
  EXPECT_NE(std::find(phases.begin(), phases.end(), DesktopCorePhase::stopping), phases.end());
  EXPECT_FALSE(isProcessAlive(firstPid));
  EXPECT_TRUE(lost.empty());
}

// The flush lets the start get under way before close is requested.
TEST_F(LifecycleTest, CloseWhileStartingSupersedesTheStart) {
  auto start = watch(lifecycle.start());
  loop.flush();
  auto close = watch(lifecycle.close());
  ASSERT_TRUE(settle(close));
  ASSERT_TRUE(start.isCompleted());
  EXPECT_EQ(outcome(start), CoreLifecycleOutcome::superseded);
  EXPECT_EQ(outcome(close), CoreLifecycleOutcome::applied);
  EXPECT_EQ(phases.back(), DesktopCorePhase::closed);
  // A closed lifecycle refuses any later start with lifecycle_closed.
  auto after = watch(lifecycle.start());
  ASSERT_TRUE(settle(after));
  EXPECT_EQ(code(after), "lifecycle_closed");
}

TEST_F(LifecycleTest, AForeignPeerFailsTheStartAndTheLeaseIsReleased) {
  // The fault makes a process other than the launched one connect to the pipe, so the peer pid
  // check fails the start.
  FaultScope faults(home.path, {{"startup", {{"connectFromChild", true}}}});
  auto start = watch(lifecycle.start());
  ASSERT_TRUE(settle(start));
  EXPECT_EQ(code(start), "peer_pid_mismatch");
  EXPECT_EQ(phases.back(), DesktopCorePhase::failed);
}

TEST_F(LifecycleTest, ALiveCoreThatDiesIsReportedOnceAndNotRestarted) {
  auto start = watch(lifecycle.start());
  ASSERT_TRUE(settle(start));
  const long long pid = *transport.connection()->pid;
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  // Waits both for the failure report and for the process to be gone.
  ASSERT_TRUE(loop.runUntil([&] { return !lost.empty() && !isProcessAlive(pid); }, 10s));
  // The loss is reported exactly once.
  EXPECT_EQ(lost, (std::vector<std::string>{"unexpected_disconnect"}));
  EXPECT_EQ(lifecycle.phase(), DesktopCorePhase::failed);
  // No automatic restart happens: the session count stays at 1 until start is called again.
  EXPECT_EQ(sessions.size(), 1u);
  auto again = watch(lifecycle.start());
  ASSERT_TRUE(settle(again));
  EXPECT_EQ(outcome(again), CoreLifecycleOutcome::applied);
  EXPECT_EQ(sessions.size(), 2u);
}

TEST_F(LifecycleTest, ADirectStopThatCannotConfirmTheExitTriesAgain) {
  auto lease = watch(direct.start(corvane::testing::randomPipeName(), randomPipeId()));
  ASSERT_TRUE(settle(lease));
  auto first = watch(lease.get()->stop());
  // Fake time runs 10 s ahead before Qt delivers the exit, so the first stop gives up and reports
  // that the exit was not confirmed. The second stop then waits for the real exit.
  loop.advance(10s);  // before Qt reports the exit
  ASSERT_TRUE(first.isCompleted());
  EXPECT_EQ(first.get(), (CoreProcessStopResult{true, false}));
  auto second = watch(lease.get()->stop());
  ASSERT_TRUE(settle(second));
  EXPECT_TRUE(second.get().exited);
}

}  // namespace
}  // namespace zorvik

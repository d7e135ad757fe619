/*
 * Tests the scheduling helpers against rt::TestLoop's virtual clock, so every delay is exact and
 * advance() decides what has run. Debouncer and Throttler are keyed by FunctionKey, a tag with an
 * optional value. retry, withTimeout and TaskPool wrap rt::Future work, and the last tests cover
 * core guard durations, pipe names and after-frame callbacks. The fixture captures lines printed
 * through commonPrint so that warnings from failed work can be compared exactly.
 */
#include <gtest/gtest.h>

#include <regex>

#include "app/common/constant.h"
#include "app/common/function.h"
#include "app/common/future.h"
#include "app/common/print.h"
#include "app/common/task_pool.h"

namespace zorvik {
namespace {

using namespace std::chrono_literals;

class TimingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // commonPrint is shared by every test, so the console is captured here and released again in
    // TearDown.
    commonPrint().setConsole([this](std::string_view line) { lines.emplace_back(line); });
  }
  void TearDown() override { commonPrint().setConsole(nullptr); }
  rt::Duration elapsed() const { return std::chrono::duration_cast<rt::Duration>(loop.now() - start); }

  rt::TestLoop loop;
  // start reads loop.now(), which relies on loop being declared, and so constructed, before it.
  rt::TimePoint start = loop.now();
  std::vector<std::string> lines;
};

TEST_F(TimingTest, DebounceRunsOnlyTheLatestCallAFullDurationAfterIt) {
  Debouncer d;
  const FunctionKey key(FunctionTag::updateDelay);
  std::vector<std::pair<int, rt::Duration>> runs;
  // Calls at 0, 100 and 200 ms each replace the pending one; the last runs at 800 ms, so the
  // default delay is 600 ms after the latest call.
  for (int arg = 1; arg <= 3; ++arg) {
    d.call(key, [&, arg] { runs.emplace_back(arg, elapsed()); });
    loop.advance(100ms);
  }
  loop.advance(2s);
  EXPECT_EQ(runs, (std::vector<std::pair<int, rt::Duration>>{{3, 800ms}}));

  d.call(key, [&] { runs.emplace_back(4, elapsed()); });
  d.cancel(key);
  loop.advance(2s);
  EXPECT_EQ(runs.size(), 1u);
}

TEST_F(TimingTest, DebounceKeysAreIndependent) {
  Debouncer d;
  std::vector<std::string> ran;
  d.call(FunctionKey(FunctionTag::changeProxy, "A"), [&] { ran.push_back("A"); }, 100ms);
  // The same tag with different values makes separate keys, so B's shorter delay lets it run
  // first.
  d.call(FunctionKey(FunctionTag::changeProxy, "B"), [&] { ran.push_back("B"); }, 50ms);
  loop.advance(1s);
  EXPECT_EQ(ran, (std::vector<std::string>{"B", "A"}));
}

TEST_F(TimingTest, FailingScheduledWorkLogsOneWarningEach) {
  Debouncer d;
  d.call(FunctionKey(FunctionTag::savePreferences), [] { throw std::runtime_error("disk full"); });
  d.call(FunctionKey(FunctionTag::changeProxy, "Proxy"), ScheduledTask([]() -> rt::Future<void> {
           co_await rt::delay(10ms);
           throw std::runtime_error("core gone");
         }));
  loop.advance(1s);
  // A key with a value prints as a parenthesised pair and one without as the bare tag; a throw
  // after a co_await inside a ScheduledTask is caught and logged like a synchronous throw.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[APP] Scheduled task FunctionTag.savePreferences failed: disk full, ",
                       "[APP] Scheduled task (FunctionTag.changeProxy, Proxy) failed: core gone, ",
                   }));
}

TEST_F(TimingTest, LeadingThrottleRunsAtOnceAndDropsInsideTheWindow) {
  Throttler t;
  const FunctionKey key(FunctionTag::coreErrorNotifier);
  int runs = 0;
  // call returns false when the work is accepted and true when it is dropped; in leading mode an
  // accepted call runs at once.
  EXPECT_FALSE(t.call(key, [&] { ++runs; }, 3s, true));
  EXPECT_EQ(runs, 1);
  loop.advance(1s);
  EXPECT_TRUE(t.call(key, [&] { runs += 100; }, 3s, true));
  loop.advance(2s);
  EXPECT_EQ(runs, 1);
  // At exactly 3 s the window has closed, so this call runs immediately.
  EXPECT_FALSE(t.call(key, [&] { ++runs; }, 3s, true));
  EXPECT_EQ(runs, 2);
}

TEST_F(TimingTest, TrailingThrottleRunsTheFirstCallAtTheWindowsEnd) {
  Throttler t;
  const FunctionKey key(FunctionTag::requests);
  std::vector<std::pair<std::string, rt::Duration>> runs;
  EXPECT_FALSE(t.call(key, [&] { runs.emplace_back("first", elapsed()); }, 300ms));
  loop.advance(100ms);
  // In trailing mode the first call waits out the 300 ms window, and a later call inside that
  // window is dropped rather than queued.
  EXPECT_TRUE(t.call(key, [&] { runs.emplace_back("second", elapsed()); }, 300ms));
  loop.advance(1s);
  EXPECT_EQ(runs, (std::vector<std::pair<std::string, rt::Duration>>{{"first", 300ms}}));
}

TEST_F(TimingTest, RetryTriesThreeTimesWithPauses) {
  std::vector<rt::Duration> attempts;
  // A true predicate asks for another attempt; after three attempts 200 ms apart the last value,
  // 3, is kept.
  auto result = retry<int>(
      [&]() -> rt::Future<int> {
        attempts.push_back(elapsed());
        return rt::Future<int>::value(static_cast<int>(attempts.size()));
      },
      [](const int&) { return true; });
  loop.advance(1s);
  EXPECT_EQ(result.get(), 3);
  EXPECT_EQ(attempts, (std::vector<rt::Duration>{0ms, 200ms, 400ms}));

  int calls = 0;
  auto failing = retry<int>(
      [&]() -> rt::Future<int> {
        ++calls;
        return rt::Future<int>::failed(std::runtime_error("no"));
      },
      [](const int&) { return true; });
  loop.advance(1s);
  EXPECT_THROW(failing.get(), std::runtime_error);
  // A failed future is passed on without another attempt.
  EXPECT_EQ(calls, 1);
}

TEST_F(TimingTest, WithTimeoutFiresAtItsLimit) {
  rt::Completer<int> never;
  auto limited = withTimeout(never.future());
  // Without an explicit limit the timeout is 180 s; one microsecond before that the future is
  // still open.
  loop.advance(180s - 1us);
  EXPECT_FALSE(limited.isCompleted());
  loop.advance(1us);
  EXPECT_THROW(limited.get(), TimeoutException);

  rt::Completer<int> slow;
  auto fallback = withTimeout<int>(slow.future(), 2s, [] { return rt::Future<int>::value(-1); });
  loop.advance(2s);
  EXPECT_EQ(fallback.get(), -1);
  // Once the fallback has answered, a late value from the source no longer changes the result.
  slow.complete(5);  // too late, dropped
  loop.flush();
  EXPECT_EQ(fallback.get(), -1);

  auto failingFallback = withTimeout<int>(rt::Completer<int>().future(), 1s, []() -> rt::Future<int> {
    throw std::invalid_argument("fallback failed");
  });
  loop.advance(1s);
  EXPECT_THROW(failingFallback.get(), std::invalid_argument);
}

TEST_F(TimingTest, TaskPoolKeepsItsLimitAndOrderAndSurvivesFailures) {
  TaskPool pool(4);
  int inFlight = 0, most = 0;
  std::vector<int> started;
  std::vector<rt::Future<int>> results;
  for (int i = 0; i < 10; ++i) {
    results.push_back(pool.run<int>([&, i]() -> rt::Future<int> {
      started.push_back(i);
      // most records the peak number of jobs in flight; with ten jobs and a limit of 4 it must
      // reach exactly 4.
      most = std::max(most, ++inFlight);
      co_await rt::delay(std::chrono::milliseconds(10 * (1 + i % 3)));
      --inFlight;
      if (i == 2) throw std::runtime_error("job 2 failed");
      co_return i;
    }));
  }
  loop.advance(1s);
  EXPECT_EQ(most, 4);
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  for (int i = 0; i < 10; ++i) {
    if (i == 2) EXPECT_THROW(results[i].get(), std::runtime_error);
    else EXPECT_EQ(results[i].get(), i);
  }
  EXPECT_EQ(pool.running(), 0);
  EXPECT_EQ(pool.waiting(), 0u);
}

TEST_F(TimingTest, CoreGuardAndPipeName) {
  EXPECT_EQ(coreGuardFor(1500), 8s);
  EXPECT_EQ(coreGuardFor(1500, 6), 14s);
  EXPECT_EQ(coreGuardFor(10000), 25s);
  EXPECT_EQ(windowsPipeName(), windowsPipeName());
  // The pipe name stays the same within the process and ends in 32 lower-case hexadecimal digits,
  // while randomPipeId differs per call.
  EXPECT_TRUE(std::regex_match(windowsPipeName(), std::regex(R"(\\\\\.\\pipe\\CorvaneCore_[0-9a-f]{32})")));
  EXPECT_EQ(pipeSessionId().size(), 32u);
  EXPECT_NE(randomPipeId(), randomPipeId());
}

TEST_F(TimingTest, RunAfterFrameFallsBackToATimerWithoutFrames) {
  bool ran = false;
  runAfterFrame([&] { ran = true; });
  EXPECT_FALSE(ran);
  // Without a frame scheduler the callback goes to a zero-delay timer, so it never runs inside
  // runAfterFrame itself.
  loop.advance(0ms);
  EXPECT_TRUE(ran);

  std::function<void()> registered;
  setAfterFrameScheduler([&](std::function<void()> cb) {
    registered = std::move(cb);
    return true;
  });
  bool afterFrame = false;
  runAfterFrame([&] { afterFrame = true; });
  loop.advance(1s);
  EXPECT_FALSE(afterFrame);
  registered();
  EXPECT_TRUE(afterFrame);
  setAfterFrameScheduler(nullptr);
}

}  // namespace
}  // namespace zorvik

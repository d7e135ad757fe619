/*
 * Tests the Loop through TestLoop. Microtasks, including nested ones, drain fully between timers.
 * Timers fire at their due times in creation order on ties. Cancelled timers stay silent, throwing
 * callbacks go to the uncaught-error handler, and nested loops restore the current one.
 */
#include "platform/runtime/loop.h"

#include <gtest/gtest.h>

#include "platform/runtime/timer.h"

namespace rt {
namespace {

using namespace std::chrono_literals;

TEST(LoopTest, MicrotaskFromATimerRunsBeforeTheNextTimer) {
  TestLoop loop;
  std::vector<std::string> order;
  // Both timers are due at 10 ms. The microtasks the first one schedules, nested ones included,
  // all run before the second timer.
  Timer::once(10ms, [&] {
    order.push_back("timer 1");
    loop.scheduleMicrotask([&] {
      order.push_back("microtask");
      loop.scheduleMicrotask([&] { order.push_back("nested microtask"); });
    });
  });
  Timer::once(10ms, [&] { order.push_back("timer 2"); });
  loop.advance(10ms);
  EXPECT_EQ(order, (std::vector<std::string>{"timer 1", "microtask", "nested microtask", "timer 2"}));
}

TEST(LoopTest, TimersFireAtTheirDueTimeInOrder) {
  TestLoop loop;
  const TimePoint start = loop.now();
  std::vector<std::pair<std::string, Duration>> fired;
  auto at = [&](const char* name) { fired.emplace_back(name, std::chrono::duration_cast<Duration>(loop.now() - start)); };
  // At 180 s the one-shot and the third tick are both due. The one-shot was created first and
  // fires first in the expected list.
  Timer::once(180s, [&] { at("time-out"); });
  Timer::once(30s, [&] { at("early"); });
  auto tick = Timer::periodic(60s, [&] { at("tick"); });
  loop.advance(179s);
  EXPECT_EQ(fired.size(), 3u);  // early, tick at 60 s, tick at 120 s
  loop.advance(1s);
  // Cancelling at 180 s stops the tick that would come at 240 s. The clock ends at 179 + 1 + 600 =
  // 780 s.
  tick.cancel();
  loop.advance(600s);
  const std::vector<std::pair<std::string, Duration>> expected{
      {"early", 30s}, {"tick", 60s}, {"tick", 120s}, {"time-out", 180s}, {"tick", 180s}};
  EXPECT_EQ(fired, expected);
  EXPECT_EQ(loop.now() - start, 780s);
}

TEST(LoopTest, CancelledTimerNeverFires) {
  TestLoop loop;
  bool ran = false;
  auto t = Timer::once(5s, [&] { ran = true; });
  EXPECT_TRUE(t.isActive());
  t.cancel();
  EXPECT_FALSE(t.isActive());
  loop.advance(10s);
  EXPECT_FALSE(ran);
}

TEST(LoopTest, ThrowingCallbacksReachTheHandlerAndTheLoopGoesOn) {
  TestLoop loop;
  std::vector<std::string> errors;
  loop.setUncaughtErrorHandler([&](std::exception_ptr e) { errors.push_back(Loop::describe(e)); });
  bool later = false;
  Timer::once(1s, [] { throw std::runtime_error("boom"); });
  Timer::once(2s, [&] { later = true; });
  // The microtask runs before the 1 s timer, so "micro" is reported before "boom". The 2 s timer
  // still fires afterwards.
  loop.scheduleMicrotask([] { throw std::runtime_error("micro"); });
  loop.advance(3s);
  EXPECT_EQ(errors, (std::vector<std::string>{"micro", "boom"}));
  EXPECT_TRUE(later);
}

TEST(LoopTest, NestedLoopsRestoreTheCurrentOne) {
  TestLoop outer;
  {
    TestLoop inner;
    // A new TestLoop becomes current, and its destruction makes the outer loop current again.
    EXPECT_EQ(&Loop::current(), &inner);
  }
  EXPECT_EQ(&Loop::current(), &outer);
}

}  // namespace
}  // namespace rt

/*
 * Tests Future and Completer on a TestLoop's fake clock. They cover coroutines that await delay,
 * exceptions passing up a chain of co_await, continuations that run as microtasks, then flattening
 * and catchError recovery, failures nobody awaits reaching the uncaught-error handler, double
 * completion and whenAll.
 */
#include "platform/runtime/future.h"

#include <gtest/gtest.h>

#include "platform/runtime/timer.h"

namespace rt {
namespace {

using namespace std::chrono_literals;

// Completes with v once `after` of loop time has passed.
Future<int> slowValue(int v, Duration after) {
  co_await delay(after);
  co_return v;
}

// Fails with runtime_error after one second of loop time.
Future<int> failingLeaf() {
  co_await delay(1s);
  throw std::runtime_error("leaf failed");
}

Future<int> middle() {
  int v = co_await failingLeaf();
  co_return v + 1;
}

Future<std::string> top() {
  try {
    co_await middle();
    co_return "no error";
  } catch (const std::runtime_error& e) {
    co_return std::string("caught: ") + e.what();
  }
}

TEST(FutureTest, CoroutineChainPropagatesAnExceptionToItsCaller) {
  TestLoop loop;
  auto f = top();
  EXPECT_FALSE(f.isCompleted());
  // One second lets failingLeaf's delay fire. Its exception passes through middle's co_await and
  // lands in top's catch.
  loop.advance(1s);
  ASSERT_TRUE(f.isCompleted());
  EXPECT_EQ(f.get(), "caught: leaf failed");
}

TEST(FutureTest, AwaitSumsValuesAfterTheirDelays) {
  TestLoop loop;
  auto sum = [&]() -> Future<int> {
    int a = co_await slowValue(2, 3s);
    int b = co_await slowValue(40, 2s);
    co_return a + b;
  }();
  // The awaits run one after the other: a takes 3 s and b another 2 s, so the sum is still pending
  // at 4 s and completes at 5 s.
  loop.advance(4s);
  EXPECT_FALSE(sum.isCompleted());
  loop.advance(1s);
  EXPECT_EQ(sum.get(), 42);
}

TEST(FutureTest, ContinuationsRunAsMicrotasks) {
  TestLoop loop;
  Completer<int> c;
  std::vector<std::string> order;
  // The continuation does not run inside complete. It is queued as a microtask and runs at flush,
  // after the "after complete" entry.
  c.future().then([&](int v) { order.push_back("then " + std::to_string(v)); }).ignore();
  c.complete(7);
  order.push_back("after complete");
  loop.flush();
  EXPECT_EQ(order, (std::vector<std::string>{"after complete", "then 7"}));
}

TEST(FutureTest, ThenFlattensAndCatchErrorRecovers) {
  TestLoop loop;
  // 20 becomes slowValue(21, 1s), flattened by then. The next step throws "bad 21", and catchError
  // returns the length of its text, 6.
  auto f = Future<int>::value(20)
               .then([](int v) { return slowValue(v + 1, 1s); })
               .then([](int v) -> int { throw std::runtime_error("bad " + std::to_string(v)); })
               .catchError([](std::exception_ptr e) { return static_cast<int>(Loop::describe(e).size()); });
  loop.advance(1s);
  EXPECT_EQ(f.get(), 6);  // "bad 21"
}

TEST(FutureTest, UnawaitedFailureReachesTheHookOnce) {
  TestLoop loop;
  int reported = 0;
  loop.setUncaughtErrorHandler([&](std::exception_ptr) { ++reported; });
  { auto lost = failingLeaf(); }
  loop.advance(5s);
  EXPECT_EQ(reported, 1);

  // A failure someone awaits is not reported.
  auto handled = [&]() -> Future<void> {
    try {
      co_await failingLeaf();
    } catch (...) {
    }
  }();
  loop.advance(5s);
  EXPECT_TRUE(handled.isCompleted());
  EXPECT_EQ(reported, 1);
}

TEST(FutureTest, CompletingTwiceIsAStateError) {
  TestLoop loop;
  Completer<void> c;
  c.complete();
  EXPECT_THROW(c.complete(), StateError);
}

TEST(FutureTest, WhenAllKeepsOrderAndFailsOnFirstFailure) {
  TestLoop loop;
  // The values finish in the order 2, 3, 1, but the result keeps the input order. Everything is
  // done by 3 s.
  auto all = whenAll(std::vector<Future<int>>{slowValue(1, 3s), slowValue(2, 1s), slowValue(3, 2s)});
  loop.advance(3s);
  EXPECT_EQ(all.get(), (std::vector<int>{1, 2, 3}));

  // failingLeaf fails at 1 s, and that failure is what get() rethrows.
  auto bad = whenAll(std::vector<Future<int>>{slowValue(1, 3s), failingLeaf()});
  loop.advance(3s);
  EXPECT_THROW(bad.get(), std::runtime_error);
}

}  // namespace
}  // namespace rt

/*
 * Tests runInWorker. The function runs on its own thread, and its value or exception comes back to
 * the loop thread, where continuations run. A CancellationSource token copied into the worker lets
 * the loop thread signal it while it runs.
 */
#include "platform/runtime/worker.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/runtime/cancellation.h"

namespace rt {
namespace {

TEST(WorkerTest, ResultArrivesOnTheLoopThread) {
  TestLoop loop;
  const auto loopThread = std::this_thread::get_id();
  std::thread::id workerThread;
  std::thread::id continuationThread;
  auto f = runInWorker([&workerThread] {
    workerThread = std::this_thread::get_id();
    long sum = 0;
    for (int i = 0; i < 1000; ++i) sum += i;
    return sum;
  });
  auto seen = f.then([&](long v) {
    continuationThread = std::this_thread::get_id();
    return v;
  });
  // runUntil pumps the loop until the worker's posted result has completed the continuation.
  ASSERT_TRUE(loop.runUntil([&] { return seen.isCompleted(); }));
  // The sum 0 + 1 + … + 999 is 999 · 1000 / 2 = 499500.
  EXPECT_EQ(seen.get(), 499500);
  EXPECT_NE(workerThread, loopThread);
  EXPECT_EQ(continuationThread, loopThread);
}

TEST(WorkerTest, FailureTravelsBack) {
  TestLoop loop;
  auto f = runInWorker([]() -> int { throw std::invalid_argument("bad input"); });
  ASSERT_TRUE(loop.runUntil([&] { return f.isCompleted(); }));
  EXPECT_THROW(f.get(), std::invalid_argument);
}

TEST(WorkerTest, CancellationIsSeenByTheWorker) {
  TestLoop loop;
  CancellationSource source;
  // The worker polls the token between yields. The check after the loop also catches a cancel that
  // arrives after the last poll.
  auto f = runInWorker([t = source.token()] {
    for (int i = 0; i < 2000; ++i) {
      if (t.isCancelled()) return -1;
      std::this_thread::yield();
    }
    return t.isCancelled() ? -1 : 1;
  });
  source.cancel();
  ASSERT_TRUE(loop.runUntil([&] { return f.isCompleted(); }));
  EXPECT_EQ(f.get(), -1);
}

}  // namespace
}  // namespace rt

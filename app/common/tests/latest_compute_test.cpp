/*
 * Tests LatestCompute, which runs a compute function on a worker and passes only the newest
 * input's result to a callback, and also idleSlots for TaskPool. The fixture captures the common
 * console so that failure logging can be checked, and draining() tells when no work is left.
 */
#include "app/common/latest_compute.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/runtime/loop.h"

namespace zorvik {
namespace {

class LatestComputeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    commonPrint().setConsole([this](std::string_view line) { lines.emplace_back(line); });
  }
  void TearDown() override { commonPrint().setConsole(nullptr); }

  rt::TestLoop loop;
  std::vector<std::string> lines;
};

TEST_F(LatestComputeTest, OnlyTheNewestInputIsDelivered) {
  // The compute runs on a worker, so the shared record is guarded by a mutex.
  std::mutex mutex;
  std::vector<int> computed;
  std::vector<int> results;
  LatestCompute<int, int> check(
      [&](int n) {
        std::lock_guard lock(mutex);
        computed.push_back(n);
        return n * 10;
      },
      [&](int r) { results.push_back(r); });
  check.run(1);
  check.run(2);
  check.run(3);
  ASSERT_TRUE(loop.runUntil([&] { return !check.draining(); }));
  // The first starts at once, the second is replaced by the third; the
  // first's result is outdated by then.
  EXPECT_EQ(computed, (std::vector<int>{1, 3}));
  EXPECT_EQ(results, (std::vector<int>{30}));
}

TEST_F(LatestComputeTest, CancelDropsTheRunningResult) {
  std::vector<int> results;
  LatestCompute<int, int> check([](int n) { return n; }, [&](int r) { results.push_back(r); });
  check.run(1);
  check.run(2);
  // Cancel drops both the queued input and the result of the running one.
  check.cancel();
  ASSERT_TRUE(loop.runUntil([&] { return !check.draining(); }));
  EXPECT_TRUE(results.empty());
}

TEST_F(LatestComputeTest, AFailureIsLoggedAndTheNextInputStillRuns) {
  std::vector<int> results;
  // The counter is atomic because the compute runs off the test thread.
  std::atomic<int> calls{0};
  LatestCompute<int, int> check(
      [&](int n) {
        if (calls++ == 0) throw std::runtime_error("broken input");
        return n;
      },
      [&](int r) { results.push_back(r); });
  check.run(1);
  check.run(2);
  ASSERT_TRUE(loop.runUntil([&] { return !check.draining(); }));
  EXPECT_EQ(results, (std::vector<int>{2}));
  ASSERT_EQ(lines.size(), 1u);
  // The log line carries both the message and the exception type.
  EXPECT_EQ(lines[0], "[APP] Background compute failed: broken input, std::runtime_error");
}

TEST(IdleSlots, FreePlacesOnlyWhenNobodyWaits) {
  rt::TestLoop loop;
  TaskPool pool(4);
  EXPECT_EQ(idleSlots(pool), 4);
  std::vector<rt::Completer<void>> gates(5);
  pool.run<void>([&] { return gates[0].future(); }).ignore();
  loop.flush();
  EXPECT_EQ(idleSlots(pool), 3);
  // Four jobs now run and the fifth waits. Any waiter makes idleSlots zero.
  for (int i = 1; i < 5; ++i) pool.run<void>([&, i] { return gates[i].future(); }).ignore();
  loop.flush();
  EXPECT_EQ(pool.running(), 4);
  EXPECT_EQ(idleSlots(pool), 0);  // one waits
  // Each completed gate passes its slot straight to the waiter, so running stays at four until the
  // queue is empty.
  for (auto& gate : gates) {
    gate.complete();
    loop.flush();
  }
  EXPECT_EQ(idleSlots(pool), 4);
}

}  // namespace
}  // namespace zorvik

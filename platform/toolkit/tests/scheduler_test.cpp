/*
 * Drives a Scheduler over an rt::TestLoop. The tests check the order of one frame's callbacks, the
 * time stamp they share, how frame requests coalesce, cancellation, when post-frame callbacks run
 * and how errors are reported. The first test lets the loop's fake clock fire the requested frame.
 * The others install their own frame requester and call runFrame directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime/loop.h"
#include "platform/toolkit/scheduler.h"

namespace ui {
namespace {

using std::chrono::milliseconds;

TEST(SchedulerTest, FramePhasesRunInOrderWithOneTimeStamp) {
  rt::TestLoop loop;
  Scheduler s(loop);
  std::vector<std::string> log;
  std::vector<rt::Duration> stamps;
  s.addPersistentFrameCallback([&](rt::Duration) {
    log.push_back("persistent:" + std::to_string(int(s.schedulerPhase())));
  });
  s.addPostFrameCallback([&](rt::Duration) { log.push_back("post"); });
  for (int i = 0; i < 2; ++i)
    s.scheduleFrameCallback([&, i](rt::Duration ts) {
      stamps.push_back(ts);
      log.push_back("transient" + std::to_string(i));
      loop.scheduleMicrotask([&] { log.push_back("microtask:" + std::to_string(int(s.schedulerPhase()))); });
      loop.fakeClock().advance(milliseconds(3));  // time passing inside the frame does not split the stamp
    });
  EXPECT_TRUE(s.hasScheduledFrame());
  // No requester is set, so the loop fires the frame once 20 ms of fake time pass, and its stamp
  // equals kDefaultFrameInterval.
  loop.advance(milliseconds(20));
  // Transient callbacks run in scheduling order, the microtasks they queue run after all of them
  // at phase 2, then persistent callbacks at phase 3, then post-frame ones; phases are compared as
  // integers.
  EXPECT_EQ(log, (std::vector<std::string>{"transient0", "transient1", "microtask:2", "microtask:2", "persistent:3", "post"}));
  ASSERT_EQ(stamps.size(), 2u);
  EXPECT_EQ(stamps[0], stamps[1]);
  EXPECT_EQ(stamps[0], Scheduler::kDefaultFrameInterval);
  // The persistent callback stays registered, yet no frame is pending afterwards and the phase is
  // back to idle.
  EXPECT_FALSE(s.hasScheduledFrame());
  EXPECT_EQ(s.schedulerPhase(), SchedulerPhase::idle);
}

TEST(SchedulerTest, PostFrameCallbacksRunOncePerFrameAndLateOnesWait) {
  rt::TestLoop loop;
  Scheduler s(loop);
  s.setFrameRequester([] {});
  std::vector<std::string> log;
  s.addPostFrameCallback([&](rt::Duration) {
    log.push_back("first");
    // Added while post-frame callbacks run, so it waits for the next frame instead of joining the
    // current list.
    s.addPostFrameCallback([&](rt::Duration) { log.push_back("added during post"); });
  });
  s.runFrame();
  EXPECT_EQ(log, (std::vector<std::string>{"first"}));
  s.runFrame();
  EXPECT_EQ(log, (std::vector<std::string>{"first", "added during post"}));
  // Both callbacks ran once and were dropped, so a third frame logs nothing.
  s.runFrame();
  EXPECT_EQ(log.size(), 2u);
}

TEST(SchedulerTest, FrameRequestsCoalesceAndCancelledCallbacksDoNotRun) {
  rt::TestLoop loop;
  Scheduler s(loop);
  int requests = 0, runs = 0;
  s.setFrameRequester([&] { ++requests; });
  int id = s.scheduleFrameCallback([&](rt::Duration) { ++runs; });
  s.scheduleFrameCallback([&](rt::Duration) { ++runs; });
  // Two scheduled callbacks and an explicit scheduleFrame still produce one request while a frame
  // is pending.
  s.scheduleFrame();
  EXPECT_EQ(requests, 1);
  s.cancelFrameCallbackWithId(id);
  s.runFrame();
  EXPECT_EQ(runs, 1);
  // runFrame cleared the pending request, so scheduling again asks the requester a second time.
  s.scheduleFrame();
  EXPECT_EQ(requests, 2);
}

TEST(SchedulerTest, AThrowingCallbackIsReportedAndTheFrameGoesOn) {
  rt::TestLoop loop;
  std::vector<std::string> errors;
  loop.setUncaughtErrorHandler([&](std::exception_ptr e) { errors.push_back(rt::Loop::describe(e)); });
  Scheduler s(loop);
  s.setFrameRequester([] {});
  bool post = false;
  s.scheduleFrameCallback([](rt::Duration) { throw std::runtime_error("tick failed"); });
  s.addPostFrameCallback([&](rt::Duration) { post = true; });
  // The exception reaches the loop's uncaught error handler, and the post-frame callback of the
  // same frame still runs.
  s.runFrame();
  EXPECT_TRUE(post);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("tick failed"), std::string::npos);
}

}  // namespace
}  // namespace ui

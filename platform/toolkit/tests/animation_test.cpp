/*
 * Drives animation controllers, springs, curves and tickers against a fake clock: advancing the
 * rt::TestLoop produces frames, the Scheduler turns them into ticks, and controllers built on the
 * fixture's SchedulerTickerProvider update from those ticks. The spring and curve tests call the
 * maths directly, with no loop. Mid-run values are checked against ranges, because they depend on
 * where frame boundaries fall.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/runtime/future.h"
#include "platform/runtime/loop.h"
#include "platform/toolkit/animation.h"
#include "platform/toolkit/scheduler.h"

namespace ui {
namespace {

using std::chrono::milliseconds;

struct AnimationTest : ::testing::Test {
  rt::TestLoop loop;
  // Members initialise in declaration order, so the loop exists before the scheduler uses it and
  // the scheduler before the ticker provider.
  Scheduler scheduler{loop};
  SchedulerTickerProvider vsync{scheduler};
  // Frames every 16.667 ms of fake time.
  void run(milliseconds d) { loop.advance(d); }
};

TEST_F(AnimationTest, ControllerStatusFollowsDirectionAndBounds) {
  AnimationController c(vsync, milliseconds(100));
  std::vector<AnimationStatus> statuses;
  c.addStatusListener([&](AnimationStatus s) { statuses.push_back(s); });
  EXPECT_EQ(c.status(), AnimationStatus::dismissed);
  TickerFuture done = c.forward();
  EXPECT_EQ(c.status(), AnimationStatus::forward);
  // After 33 ms of a 100 ms run the value is near 0.33; the 0.2 to 0.8 window allows for frame
  // alignment.
  run(milliseconds(60));  // the first frame starts the clock, the third is 33 ms in
  EXPECT_GT(c.value(), 0.2);
  EXPECT_LT(c.value(), 0.8);
  // 160 ms in total is past the 100 ms duration, so the value ends exactly at 1.
  run(milliseconds(100));
  EXPECT_EQ(c.value(), 1);
  EXPECT_EQ(c.status(), AnimationStatus::completed);
  EXPECT_TRUE(done.isCompleted());
  c.reverse();
  run(milliseconds(200));
  EXPECT_EQ(c.status(), AnimationStatus::dismissed);
  // The listener was added while the status was dismissed, so only the four later changes are
  // recorded.
  EXPECT_EQ(statuses, (std::vector<AnimationStatus>{AnimationStatus::forward, AnimationStatus::completed,
                                                    AnimationStatus::reverse, AnimationStatus::dismissed}));
  c.setValue(0.5);
  EXPECT_EQ(c.status(), AnimationStatus::reverse);  // the last direction
  // 1.5 is above the upper bound of 1, so it is clamped and the status becomes completed.
  c.setValue(1.5);
  EXPECT_EQ(c.value(), 1);
  EXPECT_EQ(c.status(), AnimationStatus::completed);
}

TEST_F(AnimationTest, PartialRunsTakeTheirShareOfTheDurationAndStopCancels) {
  AnimationController c(vsync, milliseconds(200), std::nullopt, 0, 1, 0.5);
  TickerFuture f = c.forward();
  run(milliseconds(120));
  EXPECT_EQ(c.status(), AnimationStatus::completed);  // half the range in half the time
  AnimationController d(vsync, milliseconds(200));
  TickerFuture g = d.forward();
  rt::Future<void> orCancel = g.orCancel();
  orCancel.ignore();  // checked below; keeps the failure out of the uncaught log
  run(milliseconds(50));
  // Stopping cancels the ticker future instead of completing it; orCancel turns that into an
  // error, visible only after loop.flush runs the queued work.
  d.stop();
  EXPECT_TRUE(g.isCanceled());
  EXPECT_FALSE(g.isCompleted());
  loop.flush();
  EXPECT_TRUE(orCancel.hasError());
  // Stopping does not reset the direction, so the status stays forward.
  EXPECT_EQ(d.status(), AnimationStatus::forward);
  // A zero duration jumps straight to the target, so the future is already complete when animateTo
  // returns.
  TickerFuture zero = d.animateTo(0.25, rt::Duration(0));
  EXPECT_TRUE(zero.isCompleted());
  EXPECT_EQ(d.value(), 0.25);
  EXPECT_EQ(d.status(), AnimationStatus::completed);
}

TEST(SpringTest, DurationAndBounceGiveTheClosedForms) {
  struct Case {
    const char* name;
    double duration, bounce, stiffness, damping;
    SpringType type;
  };
  // The expected stiffness is (2π/duration)², 438.649 for 0.3 s and 157.914 for 0.5 s; the damping
  // is 4π/0.3 ≈ 41.888, 4π·0.7/0.5 ≈ 17.593 and 4π/(0.5·0.5) ≈ 50.265.
  const Case cases[] = {
      {"300 ms without bounce", 0.3, 0, 438.649, 41.888, SpringType::criticallyDamped},
      {"bouncy", 0.5, 0.3, 157.914, 17.593, SpringType::underDamped},
      {"negative bounce", 0.5, -0.5, 157.914, 50.265, SpringType::overDamped},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto s = SpringDescription::withDurationAndBounce(k.duration, k.bounce);
    EXPECT_EQ(s.mass, 1);
    EXPECT_NEAR(s.stiffness, k.stiffness, 1e-3);
    EXPECT_NEAR(s.damping, k.damping, 1e-3);
    SpringSimulation sim(s, 0, 1, 0);
    EXPECT_EQ(sim.type(), k.type);
    EXPECT_DOUBLE_EQ(sim.x(0), 0);
    EXPECT_NEAR(sim.dx(0), 0, 1e-9);
    EXPECT_FALSE(sim.isDone(0));
    // Five seconds is far past each spring's settling time, so each must be done and within 1e-3
    // of 1.
    EXPECT_TRUE(sim.isDone(5));
    EXPECT_NEAR(sim.x(5), 1, 1e-3);
  }
  // Critical damping: x(t) = 1 - (1 + w t) e^(-w t) with w = 2π / 0.3.
  SpringSimulation crit(SpringDescription::withDurationAndBounce(0.3, 0), 0, 1, 0);
  // w ≈ 20.94 is the square root of the 438.649 stiffness with mass 1, so at t = 0.1 the formula
  // is evaluated at w t ≈ 2.09.
  double w = 2 * M_PI / 0.3, t = 0.1;
  EXPECT_NEAR(crit.x(t), 1 - (1 + w * t) * std::exp(-w * t), 1e-12);
  // Under-damped springs overshoot; critically damped ones never do.
  SpringSimulation bouncy(SpringDescription::withDurationAndBounce(0.5, 0.3), 0, 1, 0);
  double peak = 0, critPeak = 0;
  // Samples 0 to 2.99 s in 10 ms steps, which is fine enough to catch the first overshoot.
  for (int i = 0; i < 300; ++i) {
    peak = std::max(peak, bouncy.x(i / 100.0));
    critPeak = std::max(critPeak, crit.x(i / 100.0));
  }
  EXPECT_GT(peak, 1.03);  // exp(-pi 0.7 / sqrt(1 - 0.49)) above the target
  EXPECT_LE(critPeak, 1.0);
}

TEST_F(AnimationTest, UnboundedControllerRunsASpringToRest) {
  auto c = AnimationController::unbounded(vsync, 10);
  EXPECT_EQ(c->status(), AnimationStatus::forward);  // no bound is ever reached
  auto spring = std::make_shared<SpringSimulation>(SpringDescription::withDurationAndBounce(0.3, 0), 10, 50, 0);
  TickerFuture f = c->animateWith(spring);
  run(milliseconds(100));
  EXPECT_GT(c->value(), 20);
  EXPECT_GT(c->velocity(), 0);
  // 2.1 s in total is well past the 0.3 s spring's settling, so the future completes with the
  // value within 0.01 of 50.
  run(milliseconds(2000));
  EXPECT_TRUE(f.isCompleted());
  EXPECT_NEAR(c->value(), 50, 1e-2);
  EXPECT_EQ(c->status(), AnimationStatus::completed);
}

TEST_F(AnimationTest, CurvedAndReversedAnimations) {
  AnimationController c(vsync, milliseconds(100));
  CurvedAnimation eased(c, Curves::easeIn, Curves::easeOut);
  ReverseAnimation reversed(c);
  c.setValue(0.5);
  EXPECT_NEAR(eased.value(), Curves::easeIn->transform(0.5), 1e-9);
  // The reverse animation reads 1 − 0.5, which is again 0.5.
  EXPECT_NEAR(reversed.value(), 0.5, 1e-9);
  c.forward(0);
  run(milliseconds(200));
  // The controller completed, so its reversed view reports dismissed; after reverse() it reports
  // forward.
  EXPECT_EQ(reversed.status(), AnimationStatus::dismissed);
  c.reverse();
  run(milliseconds(50));
  EXPECT_NEAR(eased.value(), Curves::easeOut->transform(c.value()), 1e-9);
  EXPECT_EQ(reversed.status(), AnimationStatus::forward);
}

TEST(CurvesTest, StandardCubicsHitTheirEndsAndKnownMidpoints) {
  EXPECT_EQ(Curves::easeInOut->transform(0), 0);
  EXPECT_EQ(Curves::easeInOut->transform(1), 1);
  EXPECT_NEAR(Curves::easeInOut->transform(0.5), 0.5, 1e-6);
  EXPECT_NEAR(Curves::easeIn->transform(0.5), 0.3153, 1e-3);
  EXPECT_NEAR(Curves::fastOutSlowIn->transform(0.5), 0.7749, 1e-3);
  Interval second(0.5, 1.0, Curves::linear);
  // The interval maps 0.5..1 onto 0..1: 0.25 is before its start and gives 0, and 0.75 gives (0.75
  // − 0.5)/0.5 = 0.5.
  EXPECT_EQ(second.transform(0.25), 0);
  EXPECT_NEAR(second.transform(0.75), 0.5, 1e-9);
  FlippedCurve flipped(Curves::easeIn);
  // A flipped curve gives 1 − f(1 − t), so t = 0.3 reads easeIn at 0.7.
  EXPECT_NEAR(flipped.transform(0.3), 1 - Curves::easeIn->transform(0.7), 1e-9);
}

TEST_F(AnimationTest, MutedTickersKeepTimeButDoNotTick) {
  int ticks = 0;
  rt::Duration last{0};
  Ticker t(scheduler, [&](rt::Duration e) {
    ++ticks;
    last = e;
  });
  t.start();
  run(milliseconds(50));
  int before = ticks;
  EXPECT_GT(before, 0);
  t.setMuted(true);
  EXPECT_FALSE(t.isTicking());
  // Muting only stops the callbacks; the ticker stays active and its clock keeps running.
  EXPECT_TRUE(t.isActive());
  run(milliseconds(100));
  EXPECT_EQ(ticks, before);
  t.setMuted(false);
  run(milliseconds(20));
  EXPECT_GT(ticks, before);
  EXPECT_GT(last, milliseconds(140));  // elapsed counts the muted time
}

}  // namespace
}  // namespace ui

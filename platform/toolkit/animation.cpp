/*
 * Implements the animations declared in the header. The controller keeps a value clamped to its
 * bounds; each motion call builds a Simulation and startSimulation starts the ticker, after which
 * every tick samples the simulation at the elapsed time, stores the value, stops once the
 * simulation is done, and notifies value then status listeners. status_ may change several times
 * within a call, and checkStatusChanged reports it only when it differs from the last reported
 * status. Two local simulations cover timed interpolation along a curve and endless repetition
 * between two values, while the curved and reversed animations only transform a parent's value and
 * status.
 */
#include "platform/toolkit/animation.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ui {

ListenerId LocalAnimation::addStatusListener(std::function<void(AnimationStatus)> fn) {
  // The status list holds parameterless callbacks, so the status reaches each one through
  // notifying_, which is set just before the list is notified.
  return statusListeners_.add([this, fn = std::move(fn)] { fn(notifying_); });
}

void LocalAnimation::notifyStatusListeners(AnimationStatus s) {
  notifying_ = s;
  statusListeners_.notify();
}

namespace {

// Simulations take time as fractional seconds.
double seconds(rt::Duration d) { return std::chrono::duration<double>(d).count(); }

// Moves from begin to end over a duration along a curve.
class InterpolationSimulation final : public Simulation {
 public:
  InterpolationSimulation(double begin, double end, rt::Duration d, CurvePtr curve)
      : begin_(begin), end_(end), seconds_(seconds(d)), curve_(std::move(curve)) {}
  double x(double t) const override {
    // u is the fraction of the duration, clamped so times before the start or after the end hold
    // the end values. Example: begin 0, end 10, 200 ms, t 0.1 s gives u 0.5, and a linear curve
    // returns 5.
    double u = std::clamp(t / seconds_, 0.0, 1.0);
    // The ends are returned exactly, whatever the curve yields at 0 and 1.
    if (u == 0) return begin_;
    if (u == 1) return end_;
    return begin_ + (end_ - begin_) * curve_->transform(u);
  }
  double dx(double t) const override {
    // Central difference with a step of the tolerance's time.
    double eps = tolerance.time;
    return (x(t + eps) - x(t - eps)) / (2 * eps);
  }
  // Done only strictly after the duration, so a tick at exactly the end is not yet done.
  bool isDone(double t) const override { return t > seconds_; }

 private:
  double begin_, end_, seconds_;
  CurvePtr curve_;
};

class RepeatingSimulation final : public Simulation {
 public:
  RepeatingSimulation(double initial, double min, double max, bool reverse, rt::Duration period)
      : min_(min), max_(max), reverse_(reverse), period_(seconds(period)) {
    // Shifts time so x(0) equals the clamped initial value. Example: min 0, max 1, period 2 s,
    // initial 0.25 gives 0.5 s. Equal bounds give 0 rather than dividing by zero.
    initialT_ = max == min ? 0 : (std::clamp(initial, min, max) - min) / (max - min) * period_;
  }
  double x(double t) const override {
    double total = t + initialT_;
    // u is the phase within the current period; odd periods run from max back to min when reverse
    // is set. Example: period 2 s, total 3 s gives u 0.5 in period 1, odd, so the value is the
    // midpoint on the way down.
    double u = std::fmod(total / period_, 1.0);
    bool odd = int(std::floor(total / period_)) % 2 == 1;
    if (reverse_ && odd) return max_ + (min_ - max_) * u;
    return min_ + (max_ - min_) * u;
  }
  // Speed of the linear sweep across one period.
  double dx(double) const override { return (max_ - min_) / period_; }
  bool isDone(double) const override { return false; }

 private:
  double min_, max_;
  bool reverse_;
  double period_, initialT_ = 0;
};

}  // namespace

AnimationController::AnimationController(TickerProvider& vsync, std::optional<Duration> duration,
                                         std::optional<Duration> reverseDuration, double lowerBound,
                                         double upperBound, std::optional<double> value, AnimationBehavior behavior)
    : duration(duration), reverseDuration(reverseDuration), lower_(lowerBound), upper_(upperBound),
      behavior_(behavior) {
  // Rejects reversed bounds before any state is set.
  if (lower_ > upper_) throw std::invalid_argument("lowerBound must not exceed upperBound");
  // The ticker calls tick with the time elapsed since it was started.
  ticker_ = vsync.createTicker([this](rt::Duration e) { tick(e); });
  // Without a value the controller starts at the lower bound, which also sets the status from it.
  internalSetValue(value.value_or(lower_));
  // Counts the initial status as already reported, so construction notifies no one.
  lastReported_ = status_;
}

std::unique_ptr<AnimationController> AnimationController::unbounded(TickerProvider& vsync, double value,
                                                                    std::optional<Duration> duration) {
  // With infinite bounds no finite value equals a bound, so internalSetValue always picks the
  // status from the direction.
  constexpr double inf = std::numeric_limits<double>::infinity();
  return std::make_unique<AnimationController>(vsync, duration, std::nullopt, -inf, inf, value,
                                               AnimationBehavior::preserve);
}

AnimationController::~AnimationController() { dispose(); }

void AnimationController::dispose() {
  // A null ticker marks an already disposed controller, so a second call, including the
  // destructor's, does nothing.
  if (!ticker_) return;
  ticker_->stop(true);
  ticker_.reset();
  clearListeners();
}

void AnimationController::resync(TickerProvider& vsync) {
  // Takes over the old ticker's state through absorbTicker before replacing it, so ticks then come
  // from the new provider.
  auto fresh = vsync.createTicker([this](rt::Duration e) { tick(e); });
  if (ticker_) fresh->absorbTicker(*ticker_);
  ticker_ = std::move(fresh);
}

void AnimationController::internalSetValue(double v) {
  // Example: bounds 0 to 1 and v 1.5 store 1 with status completed; 0 gives dismissed; 0.5 takes
  // its status from the current direction.
  value_ = std::clamp(v, lower_, upper_);
  if (value_ == lower_)
    status_ = AnimationStatus::dismissed;
  else if (value_ == upper_)
    status_ = AnimationStatus::completed;
  else
    status_ = direction_ == AnimationDirection::forward ? AnimationStatus::forward : AnimationStatus::reverse;
}

void AnimationController::setValue(double v) {
  // Stopping first clears the simulation, so a running motion cannot overwrite this value on its
  // next tick.
  stop();
  internalSetValue(v);
  notifyListeners();
  checkStatusChanged();
}

double AnimationController::velocity() const {
  // Zero while idle; otherwise the slope at the last elapsed time.
  if (!isAnimatingNow() || !simulation_) return 0;
  return simulation_->dx(seconds(lastElapsed_));
}

TickerFuture AnimationController::forward(std::optional<double> from) {
  // The direction is set before setValue so a from value between the bounds already gets the
  // forward status.
  direction_ = AnimationDirection::forward;
  if (from) setValue(*from);
  return animateToInternal(upper_, std::nullopt, Curves::linear);
}

TickerFuture AnimationController::reverse(std::optional<double> from) {
  direction_ = AnimationDirection::reverse;
  if (from) setValue(*from);
  return animateToInternal(lower_, std::nullopt, Curves::linear);
}

TickerFuture AnimationController::animateTo(double target, std::optional<Duration> d, CurvePtr curve) {
  direction_ = AnimationDirection::forward;
  return animateToInternal(target, d, std::move(curve));
}

TickerFuture AnimationController::animateBack(double target, std::optional<Duration> d, CurvePtr curve) {
  direction_ = AnimationDirection::reverse;
  return animateToInternal(target, d, std::move(curve));
}

TickerFuture AnimationController::animateToInternal(double target, std::optional<Duration> d, CurvePtr curve) {
  rt::Duration simDuration{0};
  if (d) {
    simDuration = *d;
  } else {
    double range = upper_ - lower_;
    // Without an explicit duration, the time is scaled by the share of the range left. Example:
    // bounds 0 to 1, value 0.25, target 1 and a 200 ms duration give 0.75 and 150 ms. An infinite
    // or empty range uses the full duration.
    double remaining = std::isfinite(range) && range > 0 ? std::abs(target - value_) / range : 1;
    // A reverse motion uses reverseDuration when it is set.
    auto full = direction_ == AnimationDirection::reverse && reverseDuration ? reverseDuration : duration;
    if (!full) throw std::logic_error("AnimationController needs a duration to animate without one given");
    simDuration = rt::Duration(std::int64_t(std::llround(double(full->count()) * remaining)));
  }
  // Zero time or no distance jumps straight to the target: the status becomes completed or
  // dismissed by direction even between the bounds, value listeners hear only of a real change,
  // and the returned future is already complete.
  if (simDuration == rt::Duration(0) || target == value_) {
    stop();
    double v = std::clamp(target, lower_, upper_);
    bool changed = v != value_;
    value_ = v;
    status_ = direction_ == AnimationDirection::forward ? AnimationStatus::completed : AnimationStatus::dismissed;
    if (changed) notifyListeners();
    checkStatusChanged();
    return TickerFuture::complete();
  }
  // The target is not clamped here; each tick clamps what the simulation returns.
  return startSimulation(std::make_shared<InterpolationSimulation>(value_, target, simDuration, std::move(curve)));
}

TickerFuture AnimationController::repeat(std::optional<double> min, std::optional<double> max, bool reverse,
                                         std::optional<Duration> period) {
  double lo = min.value_or(lower_), hi = max.value_or(upper_);
  // An explicit period wins over duration; one of them is required.
  auto p = period ? period : duration;
  if (!p) throw std::logic_error("repeat needs a period or a duration");
  stop();
  // The current value sets the starting phase; the simulation is never done, so the motion runs
  // until stop or another motion.
  return startSimulation(std::make_shared<RepeatingSimulation>(value_, lo, hi, reverse, *p));
}

TickerFuture AnimationController::fling(double velocity, std::optional<SpringDescription> spring) {
  SpringDescription s = spring.value_or(SpringDescription::withDampingRatio(1, 500, 1));
  direction_ = velocity < 0 ? AnimationDirection::reverse : AnimationDirection::forward;
  constexpr double kSettle = 0.01;
  // The target lies kSettle beyond the bound and the tolerance distance is kSettle, so the clamped
  // value reaches the exact bound before the spring is done. Example: upper 1 aims at 1.01.
  double target = velocity < 0 ? lower_ - kSettle : upper_ + kSettle;
  Tolerance t;
  t.distance = kSettle;
  stop();
  return startSimulation(std::make_shared<SpringSimulation>(s, value_, target, velocity, t));
}

TickerFuture AnimationController::animateWith(std::shared_ptr<const Simulation> simulation) {
  stop();
  // Any simulation counts as forward motion for the status it sets.
  direction_ = AnimationDirection::forward;
  return startSimulation(std::move(simulation));
}

TickerFuture AnimationController::startSimulation(std::shared_ptr<const Simulation> sim) {
  // The ticker is gone only after dispose.
  if (!ticker_) throw std::logic_error("AnimationController used after dispose");
  stop();
  simulation_ = std::move(sim);
  lastElapsed_ = rt::Duration(0);
  // The value jumps to the simulation's start; value listeners hear of it on the next tick.
  value_ = std::clamp(simulation_->x(0), lower_, upper_);
  TickerFuture f = ticker_->start();
  // Set after the ticker starts, then reported if it differs from the last reported status.
  status_ = direction_ == AnimationDirection::forward ? AnimationStatus::forward : AnimationStatus::reverse;
  checkStatusChanged();
  return f;
}

void AnimationController::stop(bool canceled) {
  if (!ticker_) return;
  // Clearing the simulation and elapsed time leaves nothing for a later tick or velocity to read.
  simulation_.reset();
  lastElapsed_ = rt::Duration(0);
  ticker_->stop(canceled);
}

void AnimationController::tick(rt::Duration elapsed) {
  lastElapsed_ = elapsed;
  double t = seconds(elapsed);
  auto sim = simulation_;
  value_ = std::clamp(sim->x(t), lower_, upper_);
  // Once done, the final status is set by direction before stopping, and listeners still receive
  // this last value below.
  if (sim->isDone(t)) {
    status_ = direction_ == AnimationDirection::forward ? AnimationStatus::completed : AnimationStatus::dismissed;
    stop(false);
  }
  notifyListeners();
  checkStatusChanged();
}

void AnimationController::checkStatusChanged() {
  if (status_ != lastReported_) {
    lastReported_ = status_;
    // lastReported_ is updated first, so a status listener that triggers another check sees this
    // status as reported.
    notifyStatusListeners(status_);
  }
}

CurvedAnimation::CurvedAnimation(Animation& parent, CurvePtr c, CurvePtr rc)
    : curve(std::move(c)), reverseCurve(std::move(rc)), parent_(parent) {
  // Starts from the parent's current status, then follows each status change.
  updateCurveDirection(parent.status());
  statusId_ = parent.addStatusListener([this](AnimationStatus s) { updateCurveDirection(s); });
}

// Removes the listener added in the constructor; the parent must still exist here.
CurvedAnimation::~CurvedAnimation() { parent_.removeStatusListener(statusId_); }

void CurvedAnimation::updateCurveDirection(AnimationStatus s) {
  // The direction a motion starts in is kept until the parent settles at an end. Example: a parent
  // that starts in reverse and turns forward before an end keeps the reverse curve.
  if (s == AnimationStatus::dismissed || s == AnimationStatus::completed)
    curveDirection_.reset();
  else if (!curveDirection_)
    curveDirection_ = s;
}

double CurvedAnimation::value() const {
  // The reverse curve applies only if there is one and the kept direction, or the parent's status
  // when none is kept, is reverse.
  bool useReverse = reverseCurve && (curveDirection_ ? *curveDirection_ == AnimationStatus::reverse
                                                     : parent_.status() == AnimationStatus::reverse);
  const CurvePtr& active = useReverse ? reverseCurve : curve;
  double t = parent_.value();
  if (!active) return t;
  // The ends are passed through unchanged, so the curve never moves a settled value.
  if (t == 0 || t == 1) return t;
  return active->transform(t);
}

AnimationStatus ReverseAnimation::reversed(AnimationStatus s) {
  switch (s) {
    case AnimationStatus::forward: return AnimationStatus::reverse;
    case AnimationStatus::reverse: return AnimationStatus::forward;
    case AnimationStatus::completed: return AnimationStatus::dismissed;
    case AnimationStatus::dismissed: return AnimationStatus::completed;
  }
  // Reached only for a value outside the four named statuses, which is returned unchanged.
  return s;
}

}  // namespace ui

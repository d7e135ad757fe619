// Animations: values over time that notify listeners on change and status
// listeners on status change. The controller drives a value with a ticker;
// curved and reversed animations derive from a parent that must outlive
// them. UI thread only.
//
//   AnimationController c(vsync, std::chrono::milliseconds(200));
//   CurvedAnimation eased(c, Curves::easeOut);
//   c.forward();
#pragma once

#include <functional>
#include <limits>
#include <memory>

#include "platform/runtime/clock.h"
#include "platform/toolkit/curves.h"
#include "platform/toolkit/listenable.h"
#include "platform/toolkit/simulation.h"
#include "platform/toolkit/ticker.h"

namespace ui {

// dismissed is at the lower bound, completed at the upper, and forward and reverse are in motion.
enum class AnimationStatus { dismissed, forward, reverse, completed };
// The controller stores this; unbounded passes preserve.
enum class AnimationBehavior { normal, preserve };

class Animation : public Listenable {
 public:
  virtual double value() const = 0;
  virtual AnimationStatus status() const = 0;
  virtual ListenerId addStatusListener(std::function<void(AnimationStatus)> fn) = 0;
  virtual void removeStatusListener(ListenerId id) = 0;
  bool isDismissed() const { return status() == AnimationStatus::dismissed; }
  bool isCompleted() const { return status() == AnimationStatus::completed; }
  // True only while moving in either direction, not when settled at an end.
  bool isAnimating() const { return status() == AnimationStatus::forward || status() == AnimationStatus::reverse; }
  bool isForwardOrCompleted() const {
    return status() == AnimationStatus::forward || status() == AnimationStatus::completed;
  }
};

// Keeps both listener lists for animations that own their value.
class LocalAnimation : public Animation {
 public:
  ListenerId addListener(std::function<void()> fn) override { return listeners_.add(std::move(fn)); }
  void removeListener(ListenerId id) override { listeners_.remove(id); }
  ListenerId addStatusListener(std::function<void(AnimationStatus)> fn) override;
  void removeStatusListener(ListenerId id) override { statusListeners_.remove(id); }

 protected:
  // Value and status listeners are notified separately; the controller notifies value listeners
  // first.
  void notifyListeners() { listeners_.notify(); }
  void notifyStatusListeners(AnimationStatus s);
  void clearListeners() {
    listeners_.clear();
    statusListeners_.clear();
  }

 private:
  ListenerList listeners_;
  ListenerList statusListeners_;
  // The status being delivered during a status notification.
  AnimationStatus notifying_ = AnimationStatus::dismissed;
};

// A fixed value whose listeners are never stored, so the ids are always 0 and removal does
// nothing.
class AlwaysStoppedAnimation final : public Animation {
 public:
  explicit AlwaysStoppedAnimation(double v) : v_(v) {}
  double value() const override { return v_; }
  AnimationStatus status() const override { return AnimationStatus::forward; }
  ListenerId addListener(std::function<void()>) override { return 0; }
  void removeListener(ListenerId) override {}
  ListenerId addStatusListener(std::function<void(AnimationStatus)>) override { return 0; }
  void removeStatusListener(ListenerId) override {}

 private:
  double v_;
};

enum class AnimationDirection { forward, reverse };

// Owns a ticker and runs one simulation at a time; the TickerProvider is used only while the
// ticker is created.
class AnimationController final : public LocalAnimation {
 public:
  using Duration = rt::Duration;

  AnimationController(TickerProvider& vsync, std::optional<Duration> duration = std::nullopt,
                      std::optional<Duration> reverseDuration = std::nullopt, double lowerBound = 0,
                      double upperBound = 1, std::optional<double> value = std::nullopt,
                      AnimationBehavior behavior = AnimationBehavior::normal);
  // No bounds; status follows the direction of the last motion.
  static std::unique_ptr<AnimationController> unbounded(TickerProvider& vsync, double value = 0,
                                                        std::optional<Duration> duration = std::nullopt);
  ~AnimationController() override;

  double value() const override { return value_; }
  AnimationStatus status() const override { return status_; }
  // Stops any motion, sets the value and the status it implies, notifies.
  void setValue(double v);
  double velocity() const;
  double lowerBound() const { return lower_; }
  double upperBound() const { return upper_; }
  // Used by forward, reverse and animateTo when no duration is given; animating without any
  // duration throws.
  std::optional<Duration> duration;
  // Replaces duration for reverse motion when set.
  std::optional<Duration> reverseDuration;
  // False after dispose or once the ticker stops.
  bool isAnimatingNow() const { return ticker_ && ticker_->isActive(); }
  rt::Duration lastElapsedDuration() const { return lastElapsed_; }

  TickerFuture forward(std::optional<double> from = std::nullopt);
  TickerFuture reverse(std::optional<double> from = std::nullopt);
  // A given duration is used as is; otherwise the duration is scaled by the distance to the
  // target.
  TickerFuture animateTo(double target, std::optional<Duration> duration = std::nullopt, CurvePtr curve = Curves::linear);
  TickerFuture animateBack(double target, std::optional<Duration> duration = std::nullopt,
                           CurvePtr curve = Curves::linear);
  // Repeats between min and max, defaulting to the bounds, and never completes on its own.
  TickerFuture repeat(std::optional<double> min = std::nullopt, std::optional<double> max = std::nullopt,
                      bool reverse = false, std::optional<Duration> period = std::nullopt);
  // Springs toward the upper bound (velocity >= 0) or the lower bound.
  TickerFuture fling(double velocity = 1, std::optional<SpringDescription> spring = std::nullopt);
  // Runs any simulation, clamped to the bounds, with forward status.
  TickerFuture animateWith(std::shared_ptr<const Simulation> simulation);
  void reset() { setValue(lower_); }
  // Stops the ticker without changing the value or status.
  void stop(bool canceled = true);
  // Switches to a ticker from another provider, keeping the current motion.
  void resync(TickerProvider& vsync);
  // After dispose any new motion throws; the destructor also calls it.
  void dispose();

 private:
  TickerFuture animateToInternal(double target, std::optional<Duration> duration, CurvePtr curve);
  TickerFuture startSimulation(std::shared_ptr<const Simulation> sim);
  void tick(rt::Duration elapsed);
  void checkStatusChanged();
  void internalSetValue(double v);

  // Null only after dispose.
  std::unique_ptr<Ticker> ticker_;
  double lower_, upper_;
  double value_ = 0;
  AnimationStatus status_ = AnimationStatus::dismissed;
  // The last status sent to status listeners, so each change is reported once.
  AnimationStatus lastReported_ = AnimationStatus::dismissed;
  // Decides forward or reverse status while moving and completed or dismissed when a motion ends.
  AnimationDirection direction_ = AnimationDirection::forward;
  AnimationBehavior behavior_;
  // Null when no motion is running.
  std::shared_ptr<const Simulation> simulation_;
  // Elapsed time of the last tick, reset to zero on each start and stop.
  rt::Duration lastElapsed_{0};
};

// The parent's value through a curve; while the parent runs in reverse the
// reverse curve (if any) applies until the parent settles again.
class CurvedAnimation final : public Animation {
 public:
  // Registers a status listener on the parent, so the parent must outlive this object.
  CurvedAnimation(Animation& parent, CurvePtr curve, CurvePtr reverseCurve = nullptr);
  ~CurvedAnimation() override;
  double value() const override;
  AnimationStatus status() const override { return parent_.status(); }
  // Listeners are registered on the parent, so the returned ids are the parent's.
  ListenerId addListener(std::function<void()> fn) override { return parent_.addListener(std::move(fn)); }
  void removeListener(ListenerId id) override { parent_.removeListener(id); }
  ListenerId addStatusListener(std::function<void(AnimationStatus)> fn) override {
    return parent_.addStatusListener(std::move(fn));
  }
  void removeStatusListener(ListenerId id) override { parent_.removeStatusListener(id); }
  // A null curve passes the parent's value through unchanged.
  CurvePtr curve, reverseCurve;

 private:
  void updateCurveDirection(AnimationStatus s);
  Animation& parent_;
  // The id of the constructor's status listener on the parent.
  ListenerId statusId_ = 0;
  // Empty while the parent is settled.
  std::optional<AnimationStatus> curveDirection_;
};

// 1 - parent, with forward and reverse swapped.
class ReverseAnimation final : public Animation {
 public:
  explicit ReverseAnimation(Animation& parent) : parent_(parent) {}
  // Example: a parent value of 0.25 reads as 0.75.
  double value() const override { return 1 - parent_.value(); }
  AnimationStatus status() const override { return reversed(parent_.status()); }
  ListenerId addListener(std::function<void()> fn) override { return parent_.addListener(std::move(fn)); }
  void removeListener(ListenerId id) override { parent_.removeListener(id); }
  ListenerId addStatusListener(std::function<void(AnimationStatus)> fn) override {
    // The listener is wrapped so it receives the swapped status.
    return parent_.addStatusListener([fn = std::move(fn)](AnimationStatus s) { fn(reversed(s)); });
  }
  void removeStatusListener(ListenerId id) override { parent_.removeStatusListener(id); }
  static AnimationStatus reversed(AnimationStatus s);

 private:
  Animation& parent_;
};

// Linear interpolation between two values of T.
template <typename T>
struct Tween {
  T begin{}, end{};
  // Optional; when empty, T needs +, - and multiplication by double.
  std::function<T(const T&, const T&, double)> lerp;
  T transform(double t) const {
    if (lerp) return lerp(begin, end, t);
    // Example: begin 10, end 20, t 0.25 gives 12.5.
    return begin + (end - begin) * t;
  }
  T evaluate(const Animation& a) const { return transform(a.value()); }
};

}  // namespace ui

// Tickers call back once per frame while active, with the time elapsed
// since they started. A muted ticker (under a disabled TickerMode) keeps its
// time running but does not call back. Owned by one animation controller or
// state; UI thread only.
//
//   Ticker t(scheduler, [](rt::Duration elapsed) { ... });
//   t.start();
#pragma once

#include <functional>
#include <memory>

#include "platform/runtime/clock.h"

namespace rt {
template <class T>
class Future;
}

namespace ui {

class Scheduler;

// Completes when its ticker stops normally; a cancelled ticker's future never
// completes, while orCancel() fails with TickerCanceled.
class TickerFuture {
 public:
  struct State;
  TickerFuture();
  explicit TickerFuture(std::shared_ptr<State> s) : state_(std::move(s)) {}
  static TickerFuture complete();
  bool isCompleted() const;
  bool isCanceled() const;
  void whenCompleteOrCancel(std::function<void()> cb) const;
  rt::Future<void> asFuture() const;  // completes with the ticker
  rt::Future<void> orCancel() const;  // fails with TickerCanceled on cancel

  // Used by tickers.
  void resolve() const;
  void cancel() const;

 private:
  std::shared_ptr<State> state_;
};

struct TickerCanceled : std::exception {
  const char* what() const noexcept override { return "The ticker was canceled before the animation completed."; }
};

class Ticker {
 public:
  using TickerCallback = std::function<void(rt::Duration elapsed)>;
  Ticker(Scheduler& scheduler, TickerCallback onTick);
  ~Ticker();
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

  TickerFuture start();
  void stop(bool canceled = false);
  bool isActive() const { return active_; }
  bool isTicking() const { return active_ && !muted_; }
  bool muted() const { return muted_; }
  void setMuted(bool muted);
  bool scheduled() const { return callbackId_ != 0; }
  // Takes over another ticker's start time and future, as when a state's
  // ticker provider changes.
  void absorbTicker(Ticker& other);
  // Told when the ticker is destroyed, by whoever handed it out.
  std::function<void(Ticker*)> onDispose;

 private:
  void scheduleTick();
  void tick(rt::Duration timeStamp);

  Scheduler& scheduler_;
  TickerCallback onTick_;
  bool active_ = false;
  bool muted_ = false;
  bool hasStart_ = false;
  rt::Duration startTime_{0};
  int callbackId_ = 0;
  TickerFuture future_;
};

// Hands out tickers; states that run animations are providers, and mute
// their tickers when an enclosing TickerMode disables them.
class TickerProvider {
 public:
  virtual ~TickerProvider() = default;
  virtual std::unique_ptr<Ticker> createTicker(Ticker::TickerCallback onTick) = 0;
};

}  // namespace ui

namespace ui {

// Tickers straight on a scheduler, for controllers outside the element tree.
class SchedulerTickerProvider final : public TickerProvider {
 public:
  explicit SchedulerTickerProvider(Scheduler& s) : scheduler_(s) {}
  std::unique_ptr<Ticker> createTicker(Ticker::TickerCallback onTick) override {
    return std::make_unique<Ticker>(scheduler_, std::move(onTick));
  }

 private:
  Scheduler& scheduler_;
};

}  // namespace ui

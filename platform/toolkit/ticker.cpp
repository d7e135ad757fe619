/*
 * Implements Tickers, which reschedule a transient frame callback after each tick while active and
 * unmuted, and the TickerFuture that reports how a run ended. A ticker's future_ and every copy
 * handed out share one State, so resolve() or cancel() from stop() reaches all of them. Each
 * start() makes a new future. callbackId_ holds the pending scheduler callback, with 0 meaning
 * none, and is cleared whenever that callback fires or is cancelled.
 */
#include "platform/toolkit/ticker.h"

#include <vector>

#include "platform/runtime/future.h"
#include "platform/toolkit/scheduler.h"

namespace ui {

// Once done or canceled is set, neither changes again, since resolve() and cancel() return early
// if either is set.
struct TickerFuture::State {
  bool done = false, canceled = false;
  std::vector<std::function<void()>> callbacks;
  std::vector<rt::Completer<void>> waiters, cancelWaiters;
};

TickerFuture::TickerFuture() : state_(std::make_shared<State>()) {}

TickerFuture TickerFuture::complete() {
  TickerFuture f;
  f.state_->done = true;
  return f;
}

bool TickerFuture::isCompleted() const { return state_->done; }
bool TickerFuture::isCanceled() const { return state_->canceled; }

void TickerFuture::whenCompleteOrCancel(std::function<void()> cb) const {
  if (state_->done || state_->canceled)
    cb();
  else
    state_->callbacks.push_back(std::move(cb));
}

rt::Future<void> TickerFuture::asFuture() const {
  if (state_->done) return rt::Future<void>::value();
  rt::Completer<void> c;
  // After a cancel the completer is never stored, so the returned future never completes.
  if (!state_->canceled) state_->waiters.push_back(c);
  return c.future();
}

rt::Future<void> TickerFuture::orCancel() const {
  if (state_->done) return rt::Future<void>::value();
  if (state_->canceled) return rt::Future<void>::failed(TickerCanceled());
  rt::Completer<void> c;
  state_->cancelWaiters.push_back(c);
  return c.future();
}

void TickerFuture::resolve() const {
  if (state_->done || state_->canceled) return;
  state_->done = true;
  // Callbacks are moved out first; any added while they run see done set and run at once.
  auto cbs = std::move(state_->callbacks);
  for (auto& c : state_->waiters) c.complete();
  for (auto& c : state_->cancelWaiters) c.complete();
  state_->waiters.clear();
  state_->cancelWaiters.clear();
  for (auto& cb : cbs) cb();
}

void TickerFuture::cancel() const {
  if (state_->done || state_->canceled) return;
  state_->canceled = true;
  auto cbs = std::move(state_->callbacks);
  // Plain waiters are dropped without completing, so asFuture() never finishes after a cancel;
  // only orCancel() futures fail.
  state_->waiters.clear();
  for (auto& c : state_->cancelWaiters) c.completeError(std::make_exception_ptr(TickerCanceled()));
  state_->cancelWaiters.clear();
  for (auto& cb : cbs) cb();
}

Ticker::Ticker(Scheduler& scheduler, TickerCallback onTick) : scheduler_(scheduler), onTick_(std::move(onTick)) {}

Ticker::~Ticker() {
  if (onDispose) onDispose(this);
  // The pending callback captures this, so it must be cancelled before the ticker goes away.
  if (callbackId_) scheduler_.cancelFrameCallbackWithId(callbackId_);
  // An active ticker's future is cancelled, not resolved.
  if (active_) future_.cancel();
}

TickerFuture Ticker::start() {
  if (active_) throw std::logic_error("A ticker was started twice.");
  active_ = true;
  hasStart_ = false;
  // A fresh state, so futures from an earlier run keep their outcome.
  future_ = TickerFuture();
  // Starting mid-frame counts from this frame's time stamp.
  if (scheduler_.schedulerPhase() != SchedulerPhase::idle &&
      scheduler_.schedulerPhase() != SchedulerPhase::postFrameCallbacks) {
    startTime_ = scheduler_.currentFrameTimeStamp();
    hasStart_ = true;
  }
  // A muted start is active without a callback; setMuted(false) schedules the first tick later.
  if (!muted_) scheduleTick();
  return future_;
}

void Ticker::stop(bool canceled) {
  if (!active_) return;
  active_ = false;
  hasStart_ = false;
  if (callbackId_) {
    scheduler_.cancelFrameCallbackWithId(callbackId_);
    callbackId_ = 0;
  }
  // Copied because the future's callbacks may call start(), which replaces future_.
  TickerFuture f = future_;
  if (canceled)
    f.cancel();
  else
    f.resolve();
}

void Ticker::setMuted(bool muted) {
  if (muted_ == muted) return;
  muted_ = muted;
  // Muting only drops the pending callback; active_ and startTime_ stay, so elapsed time keeps
  // counting while muted.
  if (muted && callbackId_) {
    scheduler_.cancelFrameCallbackWithId(callbackId_);
    callbackId_ = 0;
  } else if (!muted && active_) {
    scheduleTick();
  }
}

void Ticker::absorbTicker(Ticker& other) {
  if (other.active_) {
    active_ = true;
    hasStart_ = other.hasStart_;
    startTime_ = other.startTime_;
    future_ = other.future_;
    if (!muted_) scheduleTick();
    // Deactivating other keeps its destructor from cancelling the shared future that this ticker
    // now owns.
    other.active_ = false;
    if (other.callbackId_) scheduler_.cancelFrameCallbackWithId(other.callbackId_);
    other.callbackId_ = 0;
  }
}

void Ticker::scheduleTick() {
  // At most one pending callback at a time.
  if (callbackId_) return;
  callbackId_ = scheduler_.scheduleFrameCallback([this](rt::Duration ts) { tick(ts); });
}

void Ticker::tick(rt::Duration ts) {
  // Cleared first because this callback has fired; otherwise scheduleTick() would treat it as
  // still pending.
  callbackId_ = 0;
  if (!hasStart_) {
    // Without a mid-frame start, the first tick fixes the start: ticks at 100 ms and then 116 ms
    // report 0 and then 16 ms.
    startTime_ = ts;
    hasStart_ = true;
  }
  onTick_(ts - startTime_);
  // The callback may have stopped or muted us.
  if (isTicking()) scheduleTick();
}

}  // namespace ui

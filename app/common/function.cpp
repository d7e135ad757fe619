/*
 * Implements the keyed debouncer and throttler as maps from FunctionKey to one-shot timers; every
 * scheduled call ends in applyAndReport, which turns a synchronous throw or a failed future into
 * one warning line. The global instances and the after-frame scheduler are function-local statics.
 */
#include "app/common/function.h"

#include "app/common/print.h"

namespace zorvik {

std::string FunctionKey::text() const {
  if (!name) return enumText(tag);
  return "(" + enumText(tag) + ", " + *name + ")";
}

ScheduledTask asTask(std::function<void()> fn) {
  return [fn = std::move(fn)]() -> rt::Future<void> {
    fn();
    return rt::Future<void>::value();
  };
}

namespace {

void reportFailure(const FunctionKey& key, std::exception_ptr error) {
  // No stack travels with a C++ exception; the line keeps its usual shape.
  commonPrint().log("Scheduled task " + key.text() + " failed: " + compactError(error) + ", ", LogLevel::warning);
}

}  // namespace

void applyAndReport(const FunctionKey& key, const ScheduledTask& fn) {
  rt::Future<void> result;
  try {
    result = fn();
  } catch (...) {
    reportFailure(key, std::current_exception());
    return;
  }
  // An empty future leaves nothing to wait for.
  if (!result.valid()) return;
  result.catchError([key](std::exception_ptr e) { reportFailure(key, e); }).ignore();
}

void Debouncer::call(const FunctionKey& key, ScheduledTask fn, std::optional<rt::Duration> duration) {
  // Cancelling first drops the earlier timer and task, so the full duration restarts from this
  // call.
  cancel(key);
  calls_[key] = std::move(fn);
  timers_[key] = rt::Timer::once(duration.value_or(kDefaultDuration), [this, key] {
    // Entries are removed before the task runs, so the task may call() the same key again without
    // losing its new entry.
    timers_.erase(key);
    auto it = calls_.find(key);
    if (it == calls_.end()) return;
    ScheduledTask task = std::move(it->second);
    calls_.erase(it);
    applyAndReport(key, task);
  });
}

void Debouncer::cancel(const FunctionKey& key) {
  if (auto it = timers_.find(key); it != timers_.end()) {
    it->second.cancel();
    timers_.erase(it);
  }
  calls_.erase(key);
}

bool Throttler::call(const FunctionKey& key, ScheduledTask fn, rt::Duration duration, bool fire) {
  if (windows_.count(key) != 0) return true;
  if (fire) {
    applyAndReport(key, fn);
    windows_[key] = rt::Timer::once(duration, [this, key] { windows_.erase(key); });
  } else {
    // Only the first call's fn is kept; later calls inside the window return true and are dropped.
    windows_[key] = rt::Timer::once(duration, [this, key, fn = std::move(fn)] {
      windows_.erase(key);
      applyAndReport(key, fn);
    });
  }
  return false;
}

Debouncer& debouncer() {
  static Debouncer instance;
  return instance;
}

Throttler& throttler() {
  static Throttler instance;
  return instance;
}

namespace {
AfterFrameScheduler& afterFrameScheduler() {
  static AfterFrameScheduler scheduler;
  return scheduler;
}
}  // namespace

void setAfterFrameScheduler(AfterFrameScheduler scheduler) { afterFrameScheduler() = std::move(scheduler); }

void runAfterFrame(std::function<void()> cb) {
  // An unset scheduler, or one that returns false, falls back to a zero-length timer.
  if (auto& scheduler = afterFrameScheduler(); scheduler && scheduler(cb)) return;
  rt::Timer::once(rt::Duration::zero(), std::move(cb));
}

}  // namespace zorvik

/*
 * Timer's factories register the callback with the current Loop and return a handle of that loop
 * and the timer id. cancel and isActive ask the same loop. delay builds a Future on a one-shot
 * timer.
 */
#include "platform/runtime/timer.h"

#include "platform/runtime/future.h"

namespace rt {

Timer Timer::once(Duration delay, std::function<void()> callback) {
  Loop& loop = Loop::current();
  // A period of zero tells the loop the timer fires once.
  return Timer(&loop, loop.addTimer(delay, Duration::zero(), std::move(callback)));
}

Timer Timer::periodic(Duration period, std::function<void()> callback) {
  Loop& loop = Loop::current();
  // A non-positive period is raised to one Duration tick, e.g. zero becomes Duration(1), so the
  // period is never zero.
  if (period.count() <= 0) period = Duration(1);
  return Timer(&loop, loop.addTimer(period, period, std::move(callback)));
}

void Timer::cancel() {
  // A default-constructed Timer has no loop, and cancel does nothing.
  if (loop_ != nullptr) loop_->cancelTimer(id_);
}

bool Timer::isActive() const { return loop_ != nullptr && loop_->timerActive(id_); }

Future<void> delay(Duration d) {
  Completer<void> c;
  // The completer is copied into the callback, which completes the future when the timer fires.
  Timer::once(d, [c] { c.complete(); });
  return c.future();
}

}  // namespace rt

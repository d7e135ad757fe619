#include "platform/runtime/loop.h"

#include <cstdio>
#include <system_error>

namespace rt {
namespace {
// Each thread has its own current loop, so Loop::current() finds the loop of the calling thread.
thread_local Loop* tCurrent = nullptr;
}

bool Poster::post(std::function<void()> fn) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    // A closed poster drops fn and returns false.
    if (closed_) return false;
    queue_.push_back(std::move(fn));
    wake = wake_;
    // The wake call happens under the lock so the loop cannot close and
    // tear down what wake touches in between.
    if (wake) wake();
  }
  // This wakes TestLoop::waitForPosted, which waits on the same condition.
  changed_.notify_all();
  return true;
}

void Poster::workerFinished() {
  {
    std::lock_guard lock(mutex_);
    // The count drops under the mutex, so a waiter that checks its condition under that mutex
    // cannot miss the change.
    workers_.fetch_sub(1);
  }
  changed_.notify_all();
}

// The loop this replaces as current is kept and restored by the destructor, so loops can nest on
// one thread.
Loop::Loop(Clock& clock) : clock_(clock), previous_(tCurrent), poster_(std::make_shared<Poster>()) {
  tCurrent = this;
}

Loop::~Loop() {
  {
    std::lock_guard lock(poster_->mutex_);
    poster_->closed_ = true;
    poster_->wake_ = nullptr;
    // After this, post returns false, and closures still queued are discarded without running.
    poster_->queue_.clear();
  }
  if (tCurrent == this) tCurrent = previous_;
}

Loop& Loop::current() {
  if (tCurrent == nullptr) throw StateError("no event loop on this thread");
  return *tCurrent;
}

Loop* Loop::currentOrNull() { return tCurrent; }

void Loop::setWake(std::function<void()> wake) {
  std::lock_guard lock(poster_->mutex_);
  poster_->wake_ = std::move(wake);
}

void Loop::scheduleMicrotask(std::function<void()> task) {
  microtasks_.push_back(std::move(task));
  // The hook fires only while not draining, since a drain in progress picks up tasks added to the
  // queue.
  if (!draining_) microtaskScheduled();
}

void Loop::drainMicrotasks() {
  // A nested call returns at once, and the outer drain runs whatever is left.
  if (draining_) return;
  draining_ = true;
  while (!microtasks_.empty()) {
    auto task = std::move(microtasks_.front());
    microtasks_.pop_front();
    runGuarded(task);
  }
  draining_ = false;
}

Loop::TimerId Loop::addTimer(Duration delay, Duration period, std::function<void()> callback) {
  // A negative delay is treated as zero, so the timer is due now.
  if (delay.count() < 0) delay = Duration::zero();
  const TimerId id = nextSeq_++;
  // The id is the second part of the key, so timers due at the same time fire in the order they
  // were added.
  const TimerKey key{clock_.now() + delay, id};
  timers_.emplace(key, TimerEntry{id, period, std::move(callback)});
  timerKeys_.emplace(id, key);
  timersChanged();
  return id;
}

void Loop::cancelTimer(TimerId id) {
  auto it = timerKeys_.find(id);
  // An id that is unknown, cancelled or already fired is ignored.
  if (it == timerKeys_.end()) return;
  timers_.erase(it->second);
  timerKeys_.erase(it);
  timersChanged();
}

bool Loop::timerActive(TimerId id) const { return timerKeys_.count(id) != 0; }

std::optional<TimePoint> Loop::nextTimerDue() const {
  if (timers_.empty()) return std::nullopt;
  return timers_.begin()->first.first;
}

void Loop::fireEarliestTimer() {
  if (timers_.empty()) return;
  auto node = timers_.extract(timers_.begin());
  const TimerKey key = node.key();
  TimerEntry entry = std::move(node.mapped());
  // A one-shot timer is no longer active while its callback runs.
  timerKeys_.erase(entry.id);
  // The callback is copied because a periodic entry is moved back into the map before it runs.
  std::function<void()> callback = entry.callback;
  if (entry.period.count() > 0) {
    // Periodic timers keep their rhythm from the scheduled time, not from
    // when the callback happened to run.
    Duration period = entry.period;
    TimePoint next = key.first + period;
    // A run that fell behind restarts from now: with period 10 and a due time of 100, the next is
    // 110 when now is 105, but 135 when now is 125.
    if (next <= clock_.now()) next = clock_.now() + period;
    const TimerKey again{next, key.second};
    timerKeys_.emplace(entry.id, again);
    // The periodic timer is back in the map before its callback runs, so that callback can cancel
    // it.
    timers_.emplace(again, std::move(entry));
  }
  runGuarded(callback);
  drainMicrotasks();
  timersChanged();
}

bool Loop::runPosted() {
  bool ran = false;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(poster_->mutex_);
      // The lock is let go while fn runs, so fn may post again, and that work runs before this
      // call returns.
      if (poster_->queue_.empty()) break;
      fn = std::move(poster_->queue_.front());
      poster_->queue_.pop_front();
    }
    ran = true;
    runGuarded(fn);
    drainMicrotasks();
  }
  return ran;
}

void Loop::runGuarded(const std::function<void()>& fn) noexcept {
  try {
    fn();
  } catch (...) {
    reportUncaught(std::current_exception());
  }
}

std::string Loop::describe(std::exception_ptr error) {
  if (!error) return "null";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

void Loop::reportUncaught(std::exception_ptr error) noexcept {
  // A handler that throws is caught, so reporting never throws.
  try {
    if (errorHandler_) {
      errorHandler_(error);
      return;
    }
    // C++ exceptions carry no stack; the line keeps the shape logs expect.
    std::fprintf(stderr, "exception: %s stack: \n", describe(error).c_str());
  } catch (...) {
    std::fprintf(stderr, "exception: failure in the uncaught-error handler stack: \n");
  }
}

TestLoop::TestLoop() : Loop(fake_) {}

TestLoop::~TestLoop() = default;

void TestLoop::flush() {
  do {
    drainMicrotasks();
  } while (runPosted());
}

void TestLoop::advance(Duration d) {
  // The target is taken before flushing, so work run by the flush does not move it.
  const TimePoint target = fake_.now() + d;
  flush();
  while (auto due = nextTimerDue()) {
    if (*due > target) break;
    // For a one-shot timer at 30ms and a 50ms periodic timer, advance of 100ms fires at 30, 50 and
    // 100, then leaves the clock at 100.
    fake_.setNow(*due);
    fireEarliestTimer();
    flush();
  }
  fake_.setNow(target);
  flush();
}

void TestLoop::waitForPosted(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(poster()->mutex_);
  poster()->changed_.wait_until(lock, deadline, [&] {
    // The wait ends when work has been posted, when no worker is left, or at the deadline.
    return !poster()->queue_.empty() || poster()->activeWorkers() == 0;
  });
}

bool TestLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds realLimit) {
  // The limit is real time, while timers run on the fake clock.
  const auto deadline = std::chrono::steady_clock::now() + realLimit;
  for (;;) {
    flush();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Timers already due fire before waiting, so a zero-length timer never
    // waits behind outside work.
    if (auto due = nextTimerDue(); due && *due <= fake_.now()) {
      fireEarliestTimer();
      continue;
    }
    if (poster()->activeWorkers() > 0 || externalWorkPending()) {
      // The wait is cut into slices of at most 50ms, so the loop checks done() and the deadline
      // again between them.
      waitForPosted(std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
      continue;
    }
    auto due = nextTimerDue();
    // With no workers, no outside work and no timers, nothing else can happen, so done() is
    // returned as it stands.
    if (!due) return done();
    fake_.setNow(*due);
    fireEarliestTimer();
  }
}

}  // namespace rt

// The single UI-thread event loop: microtasks, timers and work posted back
// from other threads. A loop lives on the thread that created it and becomes
// that thread's current loop until it is destroyed. Microtasks all run before
// the next timer or posted event; a failure escaping a callback goes to the
// uncaught-error handler and never ends the process.
//
//   rt::TestLoop loop;              // or rt::QtLoop in the application
//   rt::Loop::current().scheduleMicrotask([] { ... });
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "platform/runtime/clock.h"

namespace rt {

// A misuse of an asynchronous object: completing twice, listening twice.
class StateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The thread-safe end of a loop: other threads post closures through it.
// Posts after the loop has gone are dropped.
class Poster {
 public:
  // Returns false when the loop has gone and fn was dropped.
  bool post(std::function<void()> fn);
  void workerStarted() { workers_.fetch_add(1); }
  void workerFinished();
  int activeWorkers() const { return workers_.load(); }

 private:
  friend class Loop;
  friend class TestLoop;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  bool closed_ = false;
  std::function<void()> wake_;
  std::atomic<int> workers_{0};
};

class Loop {
 public:
  using TimerId = std::uint64_t;
  using ErrorHandler = std::function<void(std::exception_ptr)>;

  explicit Loop(Clock& clock);
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;
  virtual ~Loop();

  // The loop of the calling thread; throws StateError when there is none.
  static Loop& current();
  static Loop* currentOrNull();

  Clock& clock() const { return clock_; }
  TimePoint now() const { return clock_.now(); }

  void scheduleMicrotask(std::function<void()> task);
  // Runs microtasks until none are left, including those they schedule.
  void drainMicrotasks();

  // period zero makes a one-shot timer. Callbacks run on this loop.
  TimerId addTimer(Duration delay, Duration period, std::function<void()> callback);
  void cancelTimer(TimerId id);
  bool timerActive(TimerId id) const;
  std::size_t pendingTimers() const { return timers_.size(); }

  // Thread-safe.
  void post(std::function<void()> fn) { poster_->post(std::move(fn)); }
  const std::shared_ptr<Poster>& poster() const { return poster_; }

  // Receives failures nobody handled: unawaited failed futures, throwing
  // callbacks, stream errors without a handler. The default writes
  // "exception: <error> stack: <stack>" to standard error.
  void setUncaughtErrorHandler(ErrorHandler handler) { errorHandler_ = std::move(handler); }
  void reportUncaught(std::exception_ptr error) noexcept;

  // Text of an error as logs show it.
  static std::string describe(std::exception_ptr error);

 protected:
  struct TimerEntry {
    TimerId id;
    Duration period;
    std::function<void()> callback;
  };
  using TimerKey = std::pair<TimePoint, std::uint64_t>;

  std::optional<TimePoint> nextTimerDue() const;
  // Fires the earliest timer (re-arming a periodic one), then drains microtasks.
  void fireEarliestTimer();
  // Runs what other threads posted, draining microtasks after each.
  bool runPosted();
  void runGuarded(const std::function<void()>& fn) noexcept;

  // Hooks for loops driven by another event loop.
  virtual void timersChanged() {}
  virtual void microtaskScheduled() {}
  void setWake(std::function<void()> wake);

 private:
  Clock& clock_;
  Loop* previous_;
  std::deque<std::function<void()>> microtasks_;
  bool draining_ = false;
  std::map<TimerKey, TimerEntry> timers_;
  std::unordered_map<TimerId, TimerKey> timerKeys_;
  std::uint64_t nextSeq_ = 1;
  std::shared_ptr<Poster> poster_;
  ErrorHandler errorHandler_;
};

// A loop on a FakeClock for tests: time moves only through advance(), and
// waits for worker threads are real but bounded.
class TestLoop : public Loop {
 public:
  TestLoop();
  ~TestLoop() override;

  FakeClock& fakeClock() { return fake_; }

  // Moves time forward by d, firing every timer that falls due, in order,
  // with the clock set to each timer's due time.
  void advance(Duration d);
  // Runs microtasks and posted work without moving time.
  void flush();
  // Runs until done() holds: microtasks, posted work, waiting (for real, at
  // most realLimit in all) for worker threads, and, when nothing else can
  // happen, jumping to the next timer. Returns done().
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds realLimit = std::chrono::seconds(20));

 protected:
  // Blocks until posted work may be there or the deadline passes.
  virtual void waitForPosted(std::chrono::steady_clock::time_point deadline);
  // Whether something outside the loop (another event source) may still
  // produce work; the Qt test loop says yes while it has sockets to serve.
  virtual bool externalWorkPending() { return false; }

 private:
  FakeClock fake_;
};

}  // namespace rt

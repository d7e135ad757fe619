// Frame scheduling on the UI thread. A frame runs in phases: transient
// callbacks (tickers) all see one time stamp, then microtasks, then the
// persistent callbacks (build, layout, compositing bits, paint, composite),
// then post-frame callbacks, which run once and are dropped. Frame time
// comes from the loop's clock, so tests drive it with the fake clock.
//
//   Scheduler s(rt::Loop::current());
//   s.addPostFrameCallback([](rt::Duration) { measure(); });
//   s.scheduleFrame();
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/runtime/clock.h"
#include "platform/runtime/loop.h"

namespace ui {

enum class SchedulerPhase { idle, transientCallbacks, midFrameMicrotasks, persistentCallbacks, postFrameCallbacks };

using FrameCallback = std::function<void(rt::Duration timeStamp)>;

class Scheduler {
 public:
  // The frame interval of a 60 Hz display, used when no window drives frames.
  static constexpr rt::Duration kDefaultFrameInterval{16667};

  explicit Scheduler(rt::Loop& loop);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  rt::Loop& loop() const { return loop_; }

  int scheduleFrameCallback(FrameCallback cb, bool rescheduling = false);
  void cancelFrameCallbackWithId(int id);
  int transientCallbackCount() const { return int(transient_.size()); }
  int addPersistentFrameCallback(FrameCallback cb);
  void removePersistentFrameCallback(int id);
  // Runs at the end of the next frame, once; does not itself ask for a frame.
  // One added while post-frame callbacks run waits for the following frame.
  void addPostFrameCallback(FrameCallback cb);

  // Asks for a frame; requests coalesce until the frame begins.
  void scheduleFrame();
  bool hasScheduledFrame() const { return frameScheduled_; }
  SchedulerPhase schedulerPhase() const { return phase_; }
  // Time of the current (or last) frame since the scheduler started.
  rt::Duration currentFrameTimeStamp() const { return frameTime_; }
  rt::Duration lastFrameTime() const { return frameTime_; }
  std::uint64_t frameNumber() const { return frames_; }

  // Who delivers frames: the window sets a requester that asks it for a
  // refresh and then calls handleBeginFrame/handleDrawFrame. Without one a
  // loop timer at the frame interval runs the frame; the test harness
  // installs a requester that only records the request.
  void setFrameRequester(std::function<void()> requester);
  void setFrameInterval(rt::Duration d) { interval_ = d; }
  rt::Duration frameInterval() const { return interval_; }

  // Runs a whole frame now at the clock's time.
  void runFrame();
  void handleBeginFrame();
  void handleDrawFrame();

 private:
  rt::Duration clockTime() const;

  rt::Loop& loop_;
  rt::TimePoint epoch_;
  SchedulerPhase phase_ = SchedulerPhase::idle;
  bool frameScheduled_ = false;
  rt::Duration frameTime_{0};
  rt::Duration interval_ = kDefaultFrameInterval;
  std::uint64_t frames_ = 0;
  int nextCallbackId_ = 1;
  std::map<int, FrameCallback> transient_;
  std::vector<std::pair<int, FrameCallback>> persistent_;
  std::vector<FrameCallback> postFrame_;
  std::function<void()> requester_;
  rt::Loop::TimerId frameTimer_ = 0;
};

}  // namespace ui

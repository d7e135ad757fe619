/*
 * Drives frames for the UI thread. scheduleFrame sets frameScheduled_ once and either calls the
 * installed requester or sets a loop timer aligned to the interval grid. runFrame, or a window
 * calling the two handlers itself, runs transient callbacks, drains microtasks, then runs
 * persistent and post-frame callbacks. Each callback's exception goes to the loop's reporter, so
 * the rest of the frame still runs.
 */
#include "platform/toolkit/scheduler.h"

#include <algorithm>

namespace ui {

// Frame times count from construction, since clockTime subtracts this epoch.
Scheduler::Scheduler(rt::Loop& loop) : loop_(loop), epoch_(loop.now()) {}

Scheduler::~Scheduler() {
  if (frameTimer_) loop_.cancelTimer(frameTimer_);
}

rt::Duration Scheduler::clockTime() const {
  return std::chrono::duration_cast<rt::Duration>(loop_.now() - epoch_);
}

// Ids come from the same counter as persistent ids, so they never collide. Adding a transient
// callback also requests a frame.
int Scheduler::scheduleFrameCallback(FrameCallback cb, bool rescheduling) {
  scheduleFrame();
  int id = nextCallbackId_++;
  transient_.emplace(id, std::move(cb));
  return id;
}

void Scheduler::cancelFrameCallbackWithId(int id) { transient_.erase(id); }

int Scheduler::addPersistentFrameCallback(FrameCallback cb) {
  int id = nextCallbackId_++;
  persistent_.emplace_back(id, std::move(cb));
  return id;
}

void Scheduler::removePersistentFrameCallback(int id) {
  persistent_.erase(std::remove_if(persistent_.begin(), persistent_.end(), [id](const auto& p) { return p.first == id; }),
                    persistent_.end());
}

void Scheduler::addPostFrameCallback(FrameCallback cb) { postFrame_.push_back(std::move(cb)); }

// If a timer was waiting, the pending request is handed to the new requester, and frameScheduled_
// stays true so the request is not lost.
void Scheduler::setFrameRequester(std::function<void()> requester) {
  requester_ = std::move(requester);
  if (frameTimer_) {
    loop_.cancelTimer(frameTimer_);
    frameTimer_ = 0;
    if (frameScheduled_ && requester_) requester_();
  }
}

void Scheduler::scheduleFrame() {
  if (frameScheduled_) return;
  frameScheduled_ = true;
  if (requester_) {
    requester_();
    return;
  }
  // Frames land on the interval grid so animations advance evenly.
  rt::Duration now = clockTime();
  // With an integral tick count, now 40000 and interval 16667 give next 50001 and a delay of
  // 10001.
  rt::Duration next = (now / interval_ + 1) * interval_;
  frameTimer_ = loop_.addTimer(next - now, rt::Duration(0), [this] {
    frameTimer_ = 0;
    runFrame();
  });
}

void Scheduler::runFrame() {
  handleBeginFrame();
  handleDrawFrame();
}

void Scheduler::handleBeginFrame() {
  // A window-driven frame cancels any pending timer, so the same request cannot also run a timer
  // frame.
  if (frameTimer_) {
    loop_.cancelTimer(frameTimer_);
    frameTimer_ = 0;
  }
  // Cleared before callbacks run, so a callback that schedules a frame requests a new one.
  frameScheduled_ = false;
  // Frame time never goes backwards, even if the clock reads earlier.
  frameTime_ = std::max(frameTime_, clockTime());
  ++frames_;
  phase_ = SchedulerPhase::transientCallbacks;
  // Callbacks are moved out first, so any scheduled while they run wait for the next frame. The
  // clear leaves the moved-from map in a known empty state.
  auto callbacks = std::move(transient_);
  transient_.clear();
  for (auto& [id, cb] : callbacks) {
    try {
      cb(frameTime_);
    } catch (...) {
      loop_.reportUncaught(std::current_exception());
    }
  }
  phase_ = SchedulerPhase::midFrameMicrotasks;
  loop_.drainMicrotasks();
}

void Scheduler::handleDrawFrame() {
  phase_ = SchedulerPhase::persistentCallbacks;
  // size() is re-read on each pass, so a persistent callback added during this loop also runs in
  // this frame.
  for (std::size_t i = 0; i < persistent_.size(); ++i) {
    try {
      persistent_[i].second(frameTime_);
    } catch (...) {
      loop_.reportUncaught(std::current_exception());
    }
  }
  phase_ = SchedulerPhase::postFrameCallbacks;
  auto post = std::move(postFrame_);
  postFrame_.clear();
  for (auto& cb : post) {
    try {
      cb(frameTime_);
    } catch (...) {
      loop_.reportUncaught(std::current_exception());
    }
  }
  phase_ = SchedulerPhase::idle;
}

}  // namespace ui

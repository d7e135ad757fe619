// One-shot and periodic timers on the current loop's clock. A Timer is a
// handle: copying it shares the timer, dropping it does not cancel it.
//
//   auto t = rt::Timer::once(std::chrono::milliseconds(600), [] { save(); });
//   t.cancel();
#pragma once

#include <functional>

#include "platform/runtime/loop.h"

namespace rt {

class Timer {
 public:
  Timer() = default;

  static Timer once(Duration delay, std::function<void()> callback);
  // First fires after one period, then every period.
  static Timer periodic(Duration period, std::function<void()> callback);

  void cancel();
  bool isActive() const;

 private:
  Timer(Loop* loop, Loop::TimerId id) : loop_(loop), id_(id) {}
  Loop* loop_ = nullptr;
  Loop::TimerId id_ = 0;
};

}  // namespace rt

// Time as the runtime sees it. Every timer and deadline in the system reads a
// Clock through its loop, so tests swap in FakeClock and move time by hand.
// A clock is owned by whoever creates the loop and outlives it.
//
//   rt::FakeClock clock;            // starts at 2026-01-01T00:00:00Z
//   clock.advance(std::chrono::seconds(180));
#pragma once

#include <chrono>

namespace rt {

using Duration = std::chrono::microseconds;
using TimePoint = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time for timers and elapsed-time measurements.
  virtual TimePoint now() const = 0;
  // Calendar time for stamps shown to the user or stored.
  virtual WallTime wallNow() const = 0;
};

class RealClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  WallTime wallNow() const override { return std::chrono::system_clock::now(); }
};

// Time that moves only when told to; wall time moves with it.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(WallTime wallStart = defaultWallStart());
  TimePoint now() const override { return now_; }
  WallTime wallNow() const override;
  void advance(Duration d) { now_ += d; }
  // Moves to t; time never goes backwards.
  void setNow(TimePoint t) {
    if (t > now_) now_ = t;
  }
  static WallTime defaultWallStart();

 private:
  TimePoint start_{};
  TimePoint now_{};
  WallTime wallStart_;
};

}  // namespace rt

// The wall clock that models, ids and log stamps read. It is the system clock
// unless a test replaces it; nothing else in the models reads the time.
// Set it before other threads start; reads are then lock-free.
//
//   auto now = wallNow();
//   ScopedWallClock fake([&] { return fixedTime; });  // in tests
#pragma once

#include <chrono>
#include <functional>

namespace zorvik {

using WallTime = std::chrono::system_clock::time_point;

WallTime wallNow();

// Replaces the clock; an empty function restores the system clock.
void setWallClock(std::function<WallTime()> clock);

class ScopedWallClock {
 public:
  explicit ScopedWallClock(std::function<WallTime()> clock) { setWallClock(std::move(clock)); }
  ~ScopedWallClock() { setWallClock(nullptr); }
  ScopedWallClock(const ScopedWallClock&) = delete;
  ScopedWallClock& operator=(const ScopedWallClock&) = delete;
};

}  // namespace zorvik

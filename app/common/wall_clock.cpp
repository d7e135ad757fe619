/*
 * Returns the system time unless setWallClock has stored a non-empty function in the process-wide
 * slot, which then answers instead.
 */
#include "app/common/wall_clock.h"

namespace zorvik {

namespace {
std::function<WallTime()>& clockSlot() {
  static std::function<WallTime()> clock;
  return clock;
}
}  // namespace

WallTime wallNow() {
  auto& clock = clockSlot();
  return clock ? clock() : std::chrono::system_clock::now();
}

void setWallClock(std::function<WallTime()> clock) { clockSlot() = std::move(clock); }

}  // namespace zorvik

#include "platform/runtime/clock.h"

namespace rt {

// The fake monotonic time starts a day past the clock's epoch, and wall time is counted from that
// starting point.
FakeClock::FakeClock(WallTime wallStart)
    : start_(TimePoint{} + std::chrono::hours(24)), now_(start_), wallStart_(wallStart) {}

WallTime FakeClock::wallNow() const {
  // Wall time is wallStart_ plus the fake time moved so far, so after advance of 180 seconds it
  // reads wallStart_ plus 180 seconds.
  return wallStart_ + std::chrono::duration_cast<WallTime::duration>(now_ - start_);
}

WallTime FakeClock::defaultWallStart() {
  // 2026-01-01T00:00:00Z
  return WallTime{} + std::chrono::seconds(1767225600);
}

}  // namespace rt

#include "platform/toolkit/hit_test.h"

namespace ui {

void HitTestResult::add(HitTestEntry entry) {
  entry.transform = transforms_.back();
  entry.alive = entry.target->liveness();
  entry.tracked = !entry.alive.expired();
  path_.push_back(std::move(entry));
}

// Each pushed transform maps the parent's coordinates into the child's; the
// stack holds global-to-local for the current depth.
void HitTestResult::pushTransform(const Matrix4& m) { transforms_.push_back(m * transforms_.back()); }

void HitTestResult::popTransform() {
  if (transforms_.size() > 1) transforms_.pop_back();
}

}  // namespace ui

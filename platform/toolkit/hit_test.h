// Hit testing: the path of targets under a point, deepest first, each with
// the transform from the global coordinates into its own. The path can be
// inspected by tests and is what pointer events are dispatched along.
//
//   BoxHitTestResult result;
//   view.hitTest(result, Offset(10, 10));
//   for (const auto& e : result.path()) ...
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/engine/events.h"
#include "platform/toolkit/geometry.h"

namespace ui {

class HitTestEntry;

class HitTestTarget {
 public:
  virtual ~HitTestTarget() = default;
  virtual void handleEvent(const engine::PointerEvent& event, const HitTestEntry& entry) {}
  // Expires when the target is destroyed, so a kept path never reaches a
  // gone target; targets without one are assumed to outlive the path.
  virtual std::weak_ptr<void> liveness() { return {}; }
};

// How a box behaves in hit testing: let children decide, count as hit where
// it is (and hide what is behind), or count as hit and let what is behind be
// hit too.
enum class HitTestBehavior { deferToChild, opaque, translucent };

class HitTestEntry {
 public:
  HitTestEntry(HitTestTarget* target, Offset localPosition = {}) : target(target), localPosition(localPosition) {}
  HitTestTarget* target;
  Offset localPosition;  // in the target's coordinates, for boxes
  Matrix4 transform;     // global to the target's coordinates
  std::weak_ptr<void> alive;
  bool tracked = false;
  bool targetAlive() const { return !tracked || !alive.expired(); }
};

class HitTestResult {
 public:
  void add(HitTestEntry entry);
  const std::vector<HitTestEntry>& path() const { return path_; }
  // Transforms apply to entries added until the matching pop.
  void pushTransform(const Matrix4& m);
  void pushOffset(Offset o) { pushTransform(Matrix4::translation(o.dx, o.dy)); }
  void popTransform();

 private:
  std::vector<HitTestEntry> path_;
  std::vector<Matrix4> transforms_{Matrix4()};
};

class BoxHitTestResult : public HitTestResult {
 public:
  // Tests a child painted at `offset`: the child sees position - offset.
  template <typename F>
  bool addWithPaintOffset(std::optional<Offset> offset, Offset position, F&& hitTest) {
    Offset local = offset ? position - *offset : position;
    if (offset) pushOffset(-*offset);
    bool hit = hitTest(*this, local);
    if (offset) popTransform();
    return hit;
  }
  // Tests a child painted with `transform`; a singular transform hits nothing.
  template <typename F>
  bool addWithPaintTransform(const std::optional<Matrix4>& transform, Offset position, F&& hitTest) {
    if (!transform) return hitTest(*this, position);
    auto inverse = transform->inverted();
    if (!inverse) return false;
    pushTransform(*inverse);
    bool hit = hitTest(*this, inverse->transformPoint(position));
    popTransform();
    return hit;
  }
};

}  // namespace ui

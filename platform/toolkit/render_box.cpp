/*
 * Provides layout, caching, hit testing and transforms for box render objects, and the child list
 * of RenderBoxContainer. Layout runs only when beginLayout allows it, and it stores the
 * constraints so layoutWithoutResize can repeat the pass later with them. Dry layouts, intrinsic
 * sizes and baselines are memoized in small lists, searched linearly by exact key, until
 * clearLayoutCaches empties them. The container keeps children in paint order: they are painted
 * first to last and hit-tested last to first, so the topmost child wins.
 */
#include "platform/toolkit/render_box.h"

#include <algorithm>
#include <cstdio>
#include <typeinfo>

#include "platform/toolkit/painting_context.h"

namespace ui {

void RenderBox::layout(const BoxConstraints& c, bool parentUsesSize) {
  // Constraints count as changed on the first layout or when they differ from the stored ones;
  // beginLayout uses this, parentUsesSize and tightness to decide whether to lay out at all.
  bool changed = !hasConstraints_ || !(constraints_ == c);
  if (!beginLayout(changed, parentUsesSize, c.isTight())) return;
  constraints_ = c;
  hasConstraints_ = true;
  // Boxes sized by their parent get their size from performResize before performLayout runs.
  if (sizedByParent()) performResize();
  performLayout();
  hasSize_ = true;
  endLayout();
}

void RenderBox::layoutWithoutResize() {
  if (!hasConstraints_) return;  // never laid out by its parent yet
  performLayout();
  hasSize_ = true;
  endLayout();
}

bool RenderBox::clearLayoutCaches() {
  // Reports whether anything was cached, before emptying all three caches.
  bool had = !dryCache_.empty() || !intrinsicCache_.empty() || !baselineCache_.empty();
  dryCache_.clear();
  intrinsicCache_.clear();
  baselineCache_.clear();
  return had;
}

Size RenderBox::getDryLayout(const BoxConstraints& c) {
  for (const auto& [k, v] : dryCache_)
    if (k == c) return v;
  Size s = computeDryLayout(c);
  dryCache_.emplace_back(c, s);
  return s;
}

double RenderBox::cachedIntrinsic(Intrinsic kind, double argument) {
  // Keyed by kind and argument with exact double equality: minWidth at height 100 and maxWidth at
  // height 100 are separate entries.
  std::pair<int, double> key{int(kind), argument};
  for (const auto& [k, v] : intrinsicCache_)
    if (k == key) return v;
  double v = 0;
  switch (kind) {
    case Intrinsic::minWidth: v = computeMinIntrinsicWidth(argument); break;
    case Intrinsic::maxWidth: v = computeMaxIntrinsicWidth(argument); break;
    case Intrinsic::minHeight: v = computeMinIntrinsicHeight(argument); break;
    case Intrinsic::maxHeight: v = computeMaxIntrinsicHeight(argument); break;
  }
  intrinsicCache_.emplace_back(key, v);
  return v;
}

double RenderBox::getMinIntrinsicWidth(double h) { return cachedIntrinsic(Intrinsic::minWidth, h); }
double RenderBox::getMaxIntrinsicWidth(double h) { return cachedIntrinsic(Intrinsic::maxWidth, h); }
double RenderBox::getMinIntrinsicHeight(double w) { return cachedIntrinsic(Intrinsic::minHeight, w); }
double RenderBox::getMaxIntrinsicHeight(double w) { return cachedIntrinsic(Intrinsic::maxHeight, w); }

std::optional<double> RenderBox::getDistanceToBaseline(TextBaseline b, bool onlyReal) {
  auto d = getDistanceToActualBaseline(b);
  // When there is no actual baseline and onlyReal is not set, the box's bottom edge (its height)
  // stands in.
  if (!d && !onlyReal) return size_.height;
  return d;
}

std::optional<double> RenderBox::getDistanceToActualBaseline(TextBaseline b) {
  for (const auto& [k, v] : baselineCache_)
    if (k == int(b)) return v;
  auto v = computeDistanceToActualBaseline(b);
  baselineCache_.emplace_back(int(b), v);
  return v;
}

std::optional<double> RenderBox::getDryBaseline(const BoxConstraints& c, TextBaseline b) {
  // Not cached, unlike the actual baseline.
  return computeDryBaseline(c, b);
}

bool RenderBox::hitTest(BoxHitTestResult& result, Offset position) {
  // A point outside the box ends the test before any child is asked.
  if (!size_.contains(position)) return false;
  // Children are tested first, and hitTestSelf runs only if none of them is hit; the box is added
  // on either success.
  if (hitTestChildren(result, position) || hitTestSelf(position)) {
    result.add(HitTestEntry(this, position));
    return true;
  }
  return false;
}

void RenderBox::setupParentData(RenderObject& child) {
  if (!dynamic_cast<BoxParentData*>(child.parentData())) child.setParentData(std::make_unique<BoxParentData>());
}

void RenderBox::applyPaintTransform(RenderObject& child, Matrix4& transform) const {
  if (auto* pd = dynamic_cast<BoxParentData*>(child.parentData()))
    transform = transform * Matrix4::translation(pd->offset.dx, pd->offset.dy);
}

Offset RenderBox::globalToLocal(Offset point, const RenderObject* ancestor) const {
  auto inv = getTransformTo(ancestor).inverted();
  // A transform that cannot be inverted yields the origin.
  return inv ? inv->transformPoint(point) : Offset();
}

Offset RenderBox::localToGlobal(Offset point, const RenderObject* ancestor) const {
  return getTransformTo(ancestor).transformPoint(point);
}

std::string RenderBox::describe() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "size=%gx%g", size_.width, size_.height);
  return buf;
}

RenderBox* RenderBoxContainer::childAfter(const RenderBox* child) const {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end() || ++it == children_.end()) return nullptr;
  return *it;
}

RenderBox* RenderBoxContainer::childBefore(const RenderBox* child) const {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end() || it == children_.begin()) return nullptr;
  return *(it - 1);
}

void RenderBoxContainer::insert(RenderBox& child, RenderBox* after) {
  adoptChild(child);
  auto pos = after ? std::find(children_.begin(), children_.end(), after) : children_.end();
  // A null after inserts at the front; an after that is not in the list appends at the end.
  if (!after)
    children_.insert(children_.begin(), &child);
  else if (pos == children_.end())
    children_.push_back(&child);
  else
    children_.insert(pos + 1, &child);
}

void RenderBoxContainer::remove(RenderBox& child) {
  auto it = std::find(children_.begin(), children_.end(), &child);
  if (it == children_.end()) return;
  children_.erase(it);
  dropChild(child);
}

void RenderBoxContainer::move(RenderBox& child, RenderBox* after) {
  auto it = std::find(children_.begin(), children_.end(), &child);
  if (it == children_.end()) return;
  // Skips the move when child already sits right after after, or sits first with a null after, so
  // layout is not marked.
  if (it != children_.begin() && *(it - 1) == after) return;
  if (it == children_.begin() && after == nullptr) return;
  children_.erase(it);
  auto pos = after ? std::find(children_.begin(), children_.end(), after) : children_.end();
  if (!after)
    children_.insert(children_.begin(), &child);
  else if (pos == children_.end())
    children_.push_back(&child);
  else
    children_.insert(pos + 1, &child);
  markNeedsLayout();
}

void RenderBoxContainer::removeAll() {
  // Moving the list out first lets dropChild run while children_ is already empty.
  auto old = std::move(children_);
  children_.clear();
  for (RenderBox* c : old) dropChild(*c);
}

void RenderBoxContainer::visitChildren(const std::function<void(RenderObject&)>& visitor) {
  for (RenderBox* c : children_) visitor(*c);
}

void RenderBoxContainer::setupParentData(RenderObject& child) {
  // Replace parent data of a different kind (a child moved between parents).
  auto fresh = createParentData();
  // Keeps existing parent data of the same dynamic type so its stored values survive; a fresh
  // object is still made to compare against.
  if (child.parentData() && typeid(*child.parentData()) == typeid(*fresh)) return;
  child.setParentData(std::move(fresh));
}

bool RenderBoxContainer::defaultHitTestChildren(BoxHitTestResult& result, Offset position) {
  // Walks from the last child, the one painted on top, and stops at the first hit.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    RenderBox* c = *it;
    if (result.addWithPaintOffset(childOffset(*c), position,
                                  [c](BoxHitTestResult& r, Offset local) { return c->hitTest(r, local); }))
      return true;
  }
  return false;
}

void RenderBoxContainer::defaultPaint(PaintingContext& context, Offset offset) {
  for (RenderBox* c : children_) context.paintChild(*c, offset + childOffset(*c));
}

std::optional<double> RenderBoxContainer::defaultComputeDistanceToFirstActualBaseline(TextBaseline b) {
  for (RenderBox* c : children_)
    if (auto d = c->getDistanceToActualBaseline(b)) return *d + childOffset(*c).dy;
  return std::nullopt;
}

std::optional<double> RenderBoxContainer::defaultComputeDistanceToHighestActualBaseline(TextBaseline b) {
  std::optional<double> best;
  for (RenderBox* c : children_)
    if (auto d = c->getDistanceToActualBaseline(b)) {
      double v = *d + childOffset(*c).dy;
      // Takes the smallest distance, which is the highest baseline. Example: child baselines of 10
      // at dy 20 and 12 at dy 5 give 30 and 17, so the result is 17.
      best = best ? std::min(*best, v) : v;
    }
  return best;
}

}  // namespace ui

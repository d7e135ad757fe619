/*
 * Out-of-line Alignment and BoxConstraints operations. Each one clamps or shifts plain numbers and
 * returns a new value, leaving the receiver unchanged. Widths and heights are handled separately
 * throughout.
 */
#include "platform/toolkit/geometry.h"

#include <algorithm>
#include <cstdio>

namespace ui {

Rect Alignment::inscribe(Size inner, const Rect& outer) const {
  // fx and fy are half the free space on each axis, so x = -1 gives outer.left and x = 1 gives
  // outer.left + 2fx. For example, outer width 100 and inner 40 give fx = 30, so x = 1 puts the
  // left edge at outer.left + 60.
  double fx = (outer.width() - inner.width) / 2, fy = (outer.height() - inner.height) / 2;
  return Rect::fromLTWH(outer.left + fx + x * fx, outer.top + fy + y * fy, inner.width, inner.height);
}

BoxConstraints BoxConstraints::tightFor(std::optional<double> w, std::optional<double> h) {
  // A given dimension becomes both min and max. A missing one stays at 0 to infinity.
  return {w.value_or(0), w.value_or(kInfinity), h.value_or(0), h.value_or(kInfinity)};
}

// Raising the upper bound to minWidth keeps std::clamp's low ≤ high precondition. When min exceeds
// max, the result is minWidth.
double BoxConstraints::constrainWidth(double w) const { return std::clamp(w, minWidth, std::max(minWidth, maxWidth)); }
double BoxConstraints::constrainHeight(double h) const {
  return std::clamp(h, minHeight, std::max(minHeight, maxHeight));
}

Size BoxConstraints::constrainSizeAndAttemptToPreserveAspectRatio(Size s) const {
  // Tight constraints leave no choice, and a non-positive side has no usable ratio.
  if (isTight()) return smallest();
  double w = s.width, h = s.height;
  if (w <= 0 || h <= 0) return constrain(s);
  double ratio = w / h;
  // The max bounds are applied before the min bounds, so a min can override them. The final
  // constrain settles any conflict. For example, 200x100 under a 100x100 max becomes 100x50.
  if (w > maxWidth) { w = maxWidth; h = w / ratio; }
  if (h > maxHeight) { h = maxHeight; w = h * ratio; }
  if (w < minWidth) { w = minWidth; h = w / ratio; }
  if (h < minHeight) { h = minHeight; w = h * ratio; }
  return constrain({w, h});
}

BoxConstraints BoxConstraints::deflate(const EdgeInsets& e) const {
  double h = e.horizontal(), v = e.vertical();
  // Mins are floored at zero and each max is kept at least its min. For example, tight 100x40
  // deflated by 8 on all sides gives tight 84x24.
  double dMinW = std::max(0.0, minWidth - h), dMinH = std::max(0.0, minHeight - v);
  return {dMinW, std::max(dMinW, maxWidth - h), dMinH, std::max(dMinH, maxHeight - v)};
}

BoxConstraints BoxConstraints::enforce(const BoxConstraints& c) const {
  // Each of this object's bounds is clamped into c's range on its own axis.
  return {std::clamp(minWidth, c.minWidth, c.maxWidth), std::clamp(maxWidth, c.minWidth, c.maxWidth),
          std::clamp(minHeight, c.minHeight, c.maxHeight), std::clamp(maxHeight, c.minHeight, c.maxHeight)};
}

BoxConstraints BoxConstraints::tighten(std::optional<double> w, std::optional<double> h) const {
  BoxConstraints r = *this;
  // The requested size is clamped into the current range before it fixes both bounds.
  if (w) r.minWidth = r.maxWidth = std::clamp(*w, minWidth, maxWidth);
  if (h) r.minHeight = r.maxHeight = std::clamp(*h, minHeight, maxHeight);
  return r;
}

std::string BoxConstraints::toString() const {
  char buf[128];
  std::snprintf(buf, sizeof buf, "BoxConstraints(%g<=w<=%g, %g<=h<=%g)", minWidth, maxWidth, minHeight, maxHeight);
  return buf;
}

}  // namespace ui

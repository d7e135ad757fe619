// Layout values of the toolkit: insets, alignments and box constraints, on
// top of the engine's offsets, sizes and rectangles. Plain values.
//
//   BoxConstraints c = BoxConstraints::tight(Size(100, 40)).deflate(EdgeInsets::all(8));
#pragma once

#include <limits>
#include <string>

#include "platform/engine/geometry.h"
#include "platform/engine/text_style.h"

namespace ui {

using engine::Color;
using engine::Matrix4;
using engine::Offset;
using engine::Radius;
using engine::Rect;
using engine::RRect;
using engine::Size;
using engine::TextDirection;

// The default max of BoxConstraints, meaning unbounded.
inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Distances inward from each side of a box.
struct EdgeInsets {
  double left = 0, top = 0, right = 0, bottom = 0;
  static constexpr EdgeInsets all(double v) { return {v, v, v, v}; }
  static constexpr EdgeInsets symmetric(double horizontal = 0, double vertical = 0) {
    // Horizontal goes to both left and right, and vertical to top and bottom.
    return {horizontal, vertical, horizontal, vertical};
  }
  static constexpr EdgeInsets only(double l = 0, double t = 0, double r = 0, double b = 0) { return {l, t, r, b}; }
  static constexpr EdgeInsets fromLTRB(double l, double t, double r, double b) { return {l, t, r, b}; }
  double horizontal() const { return left + right; }
  double vertical() const { return top + bottom; }
  Offset topLeft() const { return {left, top}; }
  // Moves each edge inward by its inset. Insets larger than the rect can invert it.
  Rect deflateRect(const Rect& r) const { return {r.left + left, r.top + top, r.right - right, r.bottom - bottom}; }
  Rect inflateRect(const Rect& r) const { return {r.left - left, r.top - top, r.right + right, r.bottom + bottom}; }
  Size deflateSize(Size s) const { return {s.width - horizontal(), s.height - vertical()}; }
  bool operator==(const EdgeInsets&) const = default;
};

// (-1, -1) is the top left, (1, 1) the bottom right.
struct Alignment {
  double x = 0, y = 0;
  static constexpr Alignment topLeft() { return {-1, -1}; }
  static constexpr Alignment topCenter() { return {0, -1}; }
  static constexpr Alignment topRight() { return {1, -1}; }
  static constexpr Alignment centerLeft() { return {-1, 0}; }
  static constexpr Alignment center() { return {0, 0}; }
  static constexpr Alignment centerRight() { return {1, 0}; }
  static constexpr Alignment bottomLeft() { return {-1, 1}; }
  static constexpr Alignment bottomCenter() { return {0, 1}; }
  static constexpr Alignment bottomRight() { return {1, 1}; }
  // The offset of the aligned point for a free space of `s`.
  Offset alongOffset(Offset free) const { return {free.dx / 2 + x * free.dx / 2, free.dy / 2 + y * free.dy / 2}; }
  // Maps x from -1 to 1 onto 0 to width, so center() gives the midpoint.
  Offset alongSize(Size s) const { return {s.width / 2 + x * s.width / 2, s.height / 2 + y * s.height / 2}; }
  Rect inscribe(Size inner, const Rect& outer) const;
  bool operator==(const Alignment&) const = default;
};

struct BoxConstraints {
  // The defaults allow any size.
  double minWidth = 0, maxWidth = kInfinity, minHeight = 0, maxHeight = kInfinity;

  static BoxConstraints tight(Size s) { return {s.width, s.width, s.height, s.height}; }
  static BoxConstraints tightFor(std::optional<double> w = std::nullopt, std::optional<double> h = std::nullopt);
  static BoxConstraints loose(Size s) { return {0, s.width, 0, s.height}; }
  // Both bounds are infinite, so the result is as large as possible on each axis.
  static BoxConstraints expand() { return {kInfinity, kInfinity, kInfinity, kInfinity}; }

  // Uses >= so that min > max also counts as tight.
  bool isTight() const { return minWidth >= maxWidth && minHeight >= maxHeight; }
  bool hasTightWidth() const { return minWidth >= maxWidth; }
  bool hasTightHeight() const { return minHeight >= maxHeight; }
  bool hasBoundedWidth() const { return maxWidth < kInfinity; }
  bool hasBoundedHeight() const { return maxHeight < kInfinity; }
  bool isNormalized() const { return minWidth >= 0 && minWidth <= maxWidth && minHeight >= 0 && minHeight <= maxHeight; }
  // With the default argument of infinity, this gives maxWidth, or infinity when the width is
  // unbounded.
  Size biggest() const { return {constrainWidth(), constrainHeight()}; }
  // Constraining zero yields the mins.
  Size smallest() const { return {constrainWidth(0), constrainHeight(0)}; }

  double constrainWidth(double w = kInfinity) const;
  double constrainHeight(double h = kInfinity) const;
  Size constrain(Size s) const { return {constrainWidth(s.width), constrainHeight(s.height)}; }
  // The size closest to `s` that keeps its aspect ratio.
  Size constrainSizeAndAttemptToPreserveAspectRatio(Size s) const;
  BoxConstraints deflate(const EdgeInsets& e) const;
  // Keeps the max bounds and drops the mins to zero.
  BoxConstraints loosen() const { return {0, maxWidth, 0, maxHeight}; }
  // These constraints made to respect `c`.
  BoxConstraints enforce(const BoxConstraints& c) const;
  BoxConstraints tighten(std::optional<double> w, std::optional<double> h) const;
  // Keeps only the width bounds. Height becomes 0 to infinity.
  BoxConstraints widthConstraints() const { return {minWidth, maxWidth, 0, kInfinity}; }
  // Keeps only the height bounds. Width becomes 0 to infinity.
  BoxConstraints heightConstraints() const { return {0, kInfinity, minHeight, maxHeight}; }
  bool operator==(const BoxConstraints&) const = default;
  std::string toString() const;
};

}  // namespace ui

// One cubic Bézier segment: anchor 0, control 0, control 1, anchor 1 as eight
// 64-bit floats. Immutable value; every operation builds a new one.
//
//   Cubic side = Cubic::straightLine(0, 0, 1, 0);
//   auto [head, tail] = side.split(0.5);
#pragma once

#include <array>
#include <utility>

#include "cadrel_ui/shapes/point.h"

namespace cadrel {

class Cubic {
 public:
  Cubic(double anchor0X, double anchor0Y, double control0X, double control0Y, double control1X, double control1Y,
        double anchor1X, double anchor1Y)
      : points_{anchor0X, anchor0Y, control0X, control0Y, control1X, control1Y, anchor1X, anchor1Y} {}
  explicit Cubic(const std::array<double, 8>& points) : points_(points) {}

  static Cubic fromPoints(Point anchor0, Point control0, Point control1, Point anchor1);
  // Controls at a third and two thirds of the way.
  static Cubic straightLine(double x0, double y0, double x1, double y1);
  // The arc about (centerX, centerY) from (x0, y0) to (x1, y1), the short way
  // round; nearly straight arcs become straight lines.
  static Cubic circularArc(double centerX, double centerY, double x0, double y0, double x1, double y1);

  const std::array<double, 8>& points() const { return points_; }
  double anchor0X() const { return points_[0]; }
  double anchor0Y() const { return points_[1]; }
  double control0X() const { return points_[2]; }
  double control0Y() const { return points_[3]; }
  double control1X() const { return points_[4]; }
  double control1Y() const { return points_[5]; }
  double anchor1X() const { return points_[6]; }
  double anchor1Y() const { return points_[7]; }
  Point anchor0() const { return {points_[0], points_[1]}; }
  Point control0() const { return {points_[2], points_[3]}; }
  Point control1() const { return {points_[4], points_[5]}; }
  Point anchor1() const { return {points_[6], points_[7]}; }

  Point pointOnCurve(double t) const;
  std::pair<Cubic, Cubic> split(double t) const;
  Cubic reverse() const;
  // Anchors within the distance tolerance on both axes; controls are not looked at.
  bool zeroLength() const;
  Cubic transformed(const CoordinateTransform& f) const;
  // Left, top, right, bottom of the control box (contains the curve, not tight).
  std::array<double, 4> calculateBounds() const;

  // The same cubic with anchor 1 moved.
  Cubic withAnchor1(double x, double y) const;

  bool operator==(const Cubic&) const = default;

 private:
  std::array<double, 8> points_;
};

}  // namespace cadrel

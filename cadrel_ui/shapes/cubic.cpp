/*
 * Geometry on one cubic Bézier held as eight coordinates: builders for lines and circular arcs,
 * evaluation, splitting, reversing, transforming and bounds. Each method only reads points_ and
 * returns a new Cubic or value. pointOnCurve uses the Bernstein form, and split uses de Casteljau
 * subdivision at t, with the anchors at t = 0 and t = 1.
 */
#include "cadrel_ui/shapes/cubic.h"

#include <algorithm>
#include <cmath>

#include "cadrel_ui/shapes/utils.h"

namespace cadrel {

Cubic Cubic::fromPoints(Point anchor0, Point control0, Point control1, Point anchor1) {
  return Cubic(anchor0.x, anchor0.y, control0.x, control0.y, control1.x, control1.y, anchor1.x, anchor1.y);
}

Cubic Cubic::straightLine(double x0, double y0, double x1, double y1) {
  // Controls at a third and two thirds make the curve move along the line at constant speed in t.
  return Cubic(x0, y0, interpolate(x0, x1, 1.0 / 3.0), interpolate(y0, y1, 1.0 / 3.0),
               interpolate(x0, x1, 2.0 / 3.0), interpolate(y0, y1, 2.0 / 3.0), x1, y1);
}

Cubic Cubic::circularArc(double centerX, double centerY, double x0, double y0, double x1, double y1) {
  const Point p0d = directionVector(x0 - centerX, y0 - centerY);
  const Point p1d = directionVector(x1 - centerX, y1 - centerY);
  const Point rotatedP0 = p0d.rotate90();
  const Point rotatedP1 = p1d.rotate90();
  // The sign of p0's perpendicular against the vector to p1 gives the turn direction, which flips
  // the sign of k.
  const bool clockwise = rotatedP0.dotProduct(Point{x1 - centerX, y1 - centerY}) >= 0;
  const double cosa = p0d.dotProduct(p1d);
  // For a near-zero angle the arc is drawn as a line, which also keeps 1 − cosa in the denominator
  // below away from zero.
  if (cosa > straightArcCosine) return straightLine(x0, y0, x1, y1);
  // Control arm length is r × 4/3 × (√(2(1−cos θ)) − sin θ) / (1 − cos θ); for a quarter circle,
  // cos θ = 0 gives (√2 − 1) × 4/3 ≈ 0.552 r. The radius is taken from the start point only.
  const double k = Point{x0 - centerX, y0 - centerY}.getDistance() * 4.0 / 3.0 *
                   (std::sqrt(2 * (1 - cosa)) - std::sqrt(1 - cosa * cosa)) / (1 - cosa) * (clockwise ? 1.0 : -1.0);
  return Cubic(x0, y0, x0 + rotatedP0.x * k, y0 + rotatedP0.y * k, x1 - rotatedP1.x * k, y1 - rotatedP1.y * k, x1,
               y1);
}

Point Cubic::pointOnCurve(double t) const {
  const double u = 1 - t;
  const auto& p = points_;
  return {p[0] * (u * u * u) + p[2] * (3 * t * u * u) + p[4] * (3 * t * t * u) + p[6] * (t * t * t),
          p[1] * (u * u * u) + p[3] * (3 * t * u * u) + p[5] * (3 * t * t * u) + p[7] * (t * t * t)};
}

std::pair<Cubic, Cubic> Cubic::split(double t) const {
  const double u = 1 - t;
  const Point p = pointOnCurve(t);
  const auto& q = points_;
  // Each half's controls are successive lerps at t, and the halves meet at pointOnCurve(t), so
  // together they trace the same curve.
  const Cubic first(q[0], q[1], q[0] * u + q[2] * t, q[1] * u + q[3] * t,
                    q[0] * (u * u) + q[2] * (2 * u * t) + q[4] * (t * t),
                    q[1] * (u * u) + q[3] * (2 * u * t) + q[5] * (t * t), p.x, p.y);
  const Cubic second(p.x, p.y, q[2] * (u * u) + q[4] * (2 * u * t) + q[6] * (t * t),
                     q[3] * (u * u) + q[5] * (2 * u * t) + q[7] * (t * t), q[4] * u + q[6] * t,
                     q[5] * u + q[7] * t, q[6], q[7]);
  return {first, second};
}

Cubic Cubic::reverse() const {
  const auto& p = points_;
  return Cubic(p[6], p[7], p[4], p[5], p[2], p[3], p[0], p[1]);
}

bool Cubic::zeroLength() const {
  return std::abs(anchor0X() - anchor1X()) < distanceTolerance && std::abs(anchor0Y() - anchor1Y()) < distanceTolerance;
}

Cubic Cubic::transformed(const CoordinateTransform& f) const {
  const Point a0 = f(points_[0], points_[1]);
  const Point c0 = f(points_[2], points_[3]);
  const Point c1 = f(points_[4], points_[5]);
  const Point a1 = f(points_[6], points_[7]);
  return fromPoints(a0, c0, c1, a1);
}

std::array<double, 4> Cubic::calculateBounds() const {
  // A zero-length cubic reports a point box at anchor 0 and ignores its controls.
  if (zeroLength()) return {anchor0X(), anchor0Y(), anchor0X(), anchor0Y()};
  const auto& p = points_;
  return {std::min({p[0], p[2], p[4], p[6]}), std::min({p[1], p[3], p[5], p[7]}), std::max({p[0], p[2], p[4], p[6]}),
          std::max({p[1], p[3], p[5], p[7]})};
}

Cubic Cubic::withAnchor1(double x, double y) const {
  std::array<double, 8> p = points_;
  p[6] = x;
  p[7] = y;
  return Cubic(p);
}

}  // namespace cadrel

// A pair of 64-bit floats used as a point or a vector in the shape library's
// unitless space (x to the right, y down). Plain value.
//
//   Point d = (b - a).getDirection();
#pragma once

#include <cmath>
#include <functional>

namespace cadrel {

struct Point;

// Any mapping of (x, y) to a new point: moves, scales, rotations, fits.
using CoordinateTransform = std::function<Point(double x, double y)>;

struct Point {
  double x = 0;
  double y = 0;

  Point operator+(Point o) const { return {x + o.x, y + o.y}; }
  Point operator-(Point o) const { return {x - o.x, y - o.y}; }
  Point operator-() const { return {-x, -y}; }
  Point operator*(double k) const { return {x * k, y * k}; }
  Point operator/(double k) const { return {x / k, y / k}; }
  bool operator==(const Point&) const = default;

  double getDistance() const { return std::sqrt(x * x + y * y); }
  double getDistanceSquared() const { return x * x + y * y; }
  double dotProduct(Point o) const { return x * o.x + y * o.y; }
  // (x, y) becomes (−y, x).
  Point rotate90() const { return {-y, x}; }
  // The unit vector; the zero point has none and gives non-numbers.
  Point getDirection() const { return *this / getDistance(); }
  Point transformed(const CoordinateTransform& f) const { return f(x, y); }
};

}  // namespace cadrel

/*
 * Plane-geometry helpers for shapes: unit vectors, polar points around a center, linear blends of
 * numbers and points, the mean of a flat x, y list, and a remainder kept in [0, m).
 */
#include "cadrel_ui/shapes/utils.h"

#include <cmath>

namespace cadrel {

Point directionVector(double x, double y) {
  const double d = std::sqrt(x * x + y * y);
  return {x / d, y / d};
}

Point directionVectorFromAngle(double angle) { return {std::cos(angle), std::sin(angle)}; }

Point radialToCartesian(double radius, double angle, Point center) {
  return directionVectorFromAngle(angle) * radius + center;
}

double interpolate(double a, double b, double t) { return a * (1 - t) + b * t; }

Point interpolate(Point a, Point b, double t) { return {interpolate(a.x, b.x, t), interpolate(a.y, b.y, t)}; }

Point calculateCenter(const std::vector<double>& vertices) {
  double sumX = 0, sumY = 0;
  for (std::size_t i = 0; i + 1 < vertices.size(); i += 2) {
    sumX += vertices[i];
    sumY += vertices[i + 1];
  }
  // Integer division ignores an odd trailing value, as the loop does.
  const double count = static_cast<double>(vertices.size() / 2);
  return {sumX / count, sumY / count};
}

double positiveModulo(double x, double m) {
  auto mod = [](double a, double b) {
    double r = std::fmod(a, b);
    if (r < 0) r += std::abs(b);
    return r;
  };
  // For x = −1e-20, m = 1 the first remainder rounds up to 1.0; adding m and reducing again gives
  // 0.
  return mod(mod(x, m) + m, m);
}

}  // namespace cadrel

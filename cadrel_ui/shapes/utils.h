// Shared tolerances, errors and small geometric helpers of the shape library.
// Pure functions; safe on any thread.
//
//   Point p = radialToCartesian(1.0, angle, Point{0.5, 0.5});
#pragma once

#include <stdexcept>
#include <vector>

#include "cadrel_ui/shapes/point.h"

namespace cadrel {

// Two anchors this close on both axes make a zero-length cubic; cuts and radii below it mean no rounding.
inline constexpr double distanceTolerance = 1e-5;
// Corners whose angle has a sine at or below this stay sharp.
inline constexpr double angleEpsilon = 1e-3;
// Arcs whose end directions have a cosine above this are drawn straight.
inline constexpr double straightArcCosine = 0.999;
// Whether two cubic ends coincide while matching morph outlines.
inline constexpr double progressTolerance = 1e-6;

// A bad argument to a shape operation; nothing was built.
class ShapeArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A broken invariant inside a shape operation.
class ShapeStateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// (x, y) divided by its length.
Point directionVector(double x, double y);
// (cos angle, sin angle), angle in radians.
Point directionVectorFromAngle(double angle);
Point radialToCartesian(double radius, double angle, Point center = {});
// a × (1 − t) + b × t.
double interpolate(double a, double b, double t);
Point interpolate(Point a, Point b, double t);
// The mean of the x and of the y values of a flat list x0, y0, x1, y1, ….
Point calculateCenter(const std::vector<double>& vertices);
// The remainder of x by m in [0, m), even where a first remainder rounds up to m.
double positiveModulo(double x, double m);

}  // namespace cadrel

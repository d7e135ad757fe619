/*
 * Builds the kit's fixed shapes. Cookies and the clover start from a few points, each with its own
 * rounding, which doRepeat copies around the unit square's centre, either by turning them or as
 * mirrored pairs. The 9- and 12-lobe cookies are stars built about the origin and then turned.
 * Every shape is fitted into the unit square by normalized() and kept in a function-local static
 * that is built on the first call.
 */
#include "cadrel_ui/shapes/material_shapes.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "cadrel_ui/shapes/utils.h"

namespace cadrel {
namespace {

constexpr double kPi = std::numbers::pi;

struct PointNRound {
  Point point;
  CornerRounding rounding;
};

// Turned about the unit square's centre, in degrees.
Point rotateAboutCenter(Point p, double degrees) {
  // Degrees become radians, then the offset from (0.5, 0.5) is rotated; e.g. (1, 0.5) turned by 90
  // gives offset (0, 0.5), so the result is (0.5, 1).
  const double a = degrees * kPi / 180;
  const double dx = p.x - 0.5;
  const double dy = p.y - 0.5;
  return Point{dx * std::cos(a) - dy * std::sin(a), dx * std::sin(a) + dy * std::cos(a)} + Point{0.5, 0.5};
}

// Unlike rotateAboutCenter, this turns about the origin and takes radians.
CoordinateTransform rotated(double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  return [c, s](double x, double y) { return Point{c * x - s * y, s * x + c * y}; };
}

std::vector<PointNRound> doRepeat(const std::vector<PointNRound>& points, int reps, bool mirroring) {
  const int n = static_cast<int>(points.size());
  const Point center{0.5, 0.5};
  std::vector<PointNRound> out;
  if (!mirroring) {
    // Copy i / n is turned by (i / n) * 360 / reps degrees; e.g. n = 2 and reps = 6 give 12
    // points, and i = 5 is copy 2, turned 120 degrees.
    for (int i = 0; i < n * reps; ++i) {
      const PointNRound& p = points[i % n];
      out.push_back({rotateAboutCenter(p.point, static_cast<double>((i / n) * 360) / reps), p.rounding});
    }
    return out;
  }
  std::vector<double> angles, distances;
  for (const PointNRound& p : points) {
    const Point d = p.point - center;
    angles.push_back(std::atan2(d.y, d.x));
    distances.push_back(d.getDistance());
  }
  const int sections = reps * 2;
  const double sectionAngle = 2 * kPi / sections;
  // Odd section s walks the inputs backwards and reflects each across the ray at angles[0] + s *
  // sectionAngle. The reflection of point 0 lands on point 0 of the next even section, so the
  // result has reps * (2n - 1) points.
  for (int s = 0; s < sections; ++s) {
    const bool even = s % 2 == 0;
    for (int j = 0; j < n; ++j) {
      const int index = even ? j : n - 1 - j;
      // The first point lies on the mirror line; it is not doubled.
      if (!even && index == 0) continue;
      const double angle =
          s * sectionAngle + (even ? angles[index] : sectionAngle - angles[index] + 2 * angles[0]);
      out.push_back({Point{std::cos(angle) * distances[index] + 0.5, std::sin(angle) * distances[index] + 0.5},
                     points[index].rounding});
    }
  }
  return out;
}

// The per-vertex roundings take the place of the default rounding, and the centre is fixed at
// (0.5, 0.5).
RoundedPolygon customPolygon(const std::vector<PointNRound>& points, int reps, bool mirroring = false) {
  const std::vector<PointNRound> repeated = doRepeat(points, reps, mirroring);
  std::vector<double> vertices;
  std::vector<CornerRounding> roundings;
  for (const PointNRound& p : repeated) {
    vertices.push_back(p.point.x);
    vertices.push_back(p.point.y);
    roundings.push_back(p.rounding);
  }
  return RoundedPolygon::fromVertices(vertices, CornerRounding{}, roundings, 0.5, 0.5);
}

std::vector<double> verticesFromNumVerts(double radius) {
  std::vector<double> out;
  for (int i = 0; i < 10; ++i) {
    const Point p = radialToCartesian(radius, i * (kPi / 10 * 2)) + Point{0.5, 0.5};
    out.push_back(p.x);
    out.push_back(p.y);
  }
  return out;
}

// Outer points at angle 2πi/n alternate with inner points halfway between, giving 2n vertices
// about the origin; an n below 2 leaves fewer than three vertices, and fromVertices throws.
RoundedPolygon starPolygon(int numVerticesPerRadius, double radius, double innerRadius) {
  if (radius <= 0 || innerRadius <= 0) throw ShapeArgumentError("Star radii must both be greater than 0.");
  if (innerRadius >= radius) throw ShapeArgumentError("innerRadius must be less than radius.");
  std::vector<double> vertices;
  const int n = numVerticesPerRadius;
  for (int i = 0; i < n; ++i) {
    const Point outer = radialToCartesian(radius, i * (2 * (kPi / n)));
    const Point inner = radialToCartesian(innerRadius, (2 * i + 1) * (kPi / n));
    vertices.insert(vertices.end(), {outer.x, outer.y, inner.x, inner.y});
  }
  return RoundedPolygon::fromVertices(vertices, CornerRounding{0.5, 0}, std::nullopt, 0, 0);
}

}  // namespace

RoundedPolygon RoundedPolygon::fromVerticesNum(CornerRounding rounding, double radius) {
  return fromVertices(verticesFromNumVerts(radius), rounding, std::nullopt, 0.5, 0.5);
}

RoundedPolygon RoundedPolygon::circle() {
  // The circumradius of a ten-gon whose inscribed circle has radius 0.5.
  const double polygonRadius = 0.5 / std::cos(kPi / 10);
  return fromVerticesNum(CornerRounding{0.5, 0}, polygonRadius);
}

RoundedPolygon RoundedPolygon::rectangle() {
  // A square of side 0.9 centred on (0.5, 0.5), spanning 0.05 to 0.95 on each axis.
  const double left = 0.5 - 0.9 / 2;
  const double top = 0.5 - 0.9 / 2;
  const double right = 0.5 + 0.9 / 2;
  const double bottom = 0.5 + 0.9 / 2;
  return fromVertices({right, bottom, left, bottom, left, top, right, top}, CornerRounding{0.28, 1}, std::nullopt,
                      0.5, 0.5);
}

RoundedPolygon RoundedPolygon::star(int numVerticesPerRadius) { return starPolygon(numVerticesPerRadius, 1, 0.8); }

const RoundedPolygon& MaterialShapes::circle() {
  // Built once, on the first call, even when several threads call at the same time.
  static const RoundedPolygon shape = RoundedPolygon::circle();
  return shape;
}

const RoundedPolygon& MaterialShapes::cookie6Sided() {
  static const RoundedPolygon shape =
      customPolygon({{{0.723, 0.884}, {0.394, 0}}, {{0.5, 1.099}, {0.398, 0}}}, 6).normalized();
  return shape;
}

const RoundedPolygon& MaterialShapes::cookie9Sided() {
  // Turning by -π/2 puts the first outer point straight up (y points down); normalized() then
  // moves the origin-centred star into the unit square.
  static const RoundedPolygon shape = RoundedPolygon::star(9).transformed(rotated(-kPi / 2)).normalized();
  return shape;
}

const RoundedPolygon& MaterialShapes::cookie12Sided() {
  static const RoundedPolygon shape = RoundedPolygon::star(12).transformed(rotated(-kPi / 2)).normalized();
  return shape;
}

const RoundedPolygon& MaterialShapes::clover4Leaf() {
  static const RoundedPolygon shape =
      customPolygon({{{0.5, 0.074}, {0, 0}}, {{0.725, -0.099}, {0.476, 0}}}, 4, /*mirroring=*/true).normalized();
  return shape;
}

}  // namespace cadrel

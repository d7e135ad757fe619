// A closed outline whose corners are cut by circular arcs, optionally blended
// into the sides, stored as features and as one closed chain of cubics in
// which every cubic starts where the previous ends. Immutable value: every
// transform builds a new polygon. Safe to share between threads.
//
//   RoundedPolygon tri = RoundedPolygon::fromVertices({0, 0, 1, 0, 0.5, 1}, CornerRounding{0.1, 0});
//   Path path;  // anything with moveTo, cubicTo and close
//   toPath(tri, path);
#pragma once

#include <array>
#include <limits>
#include <optional>
#include <vector>

#include "cadrel_ui/shapes/corner_rounding.h"
#include "cadrel_ui/shapes/cubic.h"
#include "cadrel_ui/shapes/features.h"
#include "cadrel_ui/shapes/point.h"

namespace cadrel {

// A centre coordinate equal to this is computed from the vertices.
inline constexpr double kCenterFromVertices = std::numeric_limits<double>::denorm_min();

class RoundedPolygon {
 public:
  // Vertices as x0, y0, x1, y1, … in outline order; perVertexRounding, one per
  // vertex, wins over rounding when given. Throws ShapeArgumentError.
  static RoundedPolygon fromVertices(const std::vector<double>& vertices, CornerRounding rounding = {},
                                     const std::optional<std::vector<CornerRounding>>& perVertexRounding = std::nullopt,
                                     double centerX = kCenterFromVertices, double centerY = kCenterFromVertices);
  // A NaN centre coordinate is computed from the features' start anchors.
  static RoundedPolygon fromFeatures(std::vector<FeaturePtr> features,
                                     double centerX = std::numeric_limits<double>::quiet_NaN(),
                                     double centerY = std::numeric_limits<double>::quiet_NaN());

  // Presets' building blocks (see material_shapes.h).
  static RoundedPolygon circle();
  static RoundedPolygon rectangle();
  static RoundedPolygon star(int numVerticesPerRadius);
  static RoundedPolygon fromVerticesNum(CornerRounding rounding, double radius);

  const std::vector<FeaturePtr>& features() const { return features_; }
  const std::vector<Cubic>& cubics() const { return cubics_; }
  Point center() const { return center_; }
  double centerX() const { return center_.x; }
  double centerY() const { return center_.y; }

  RoundedPolygon transformed(const CoordinateTransform& f) const;
  // Fits the longer extent into [0, 1] and centres the shorter one.
  RoundedPolygon normalized() const;
  // Left, top, right, bottom over the chain's control boxes.
  std::array<double, 4> calculateBounds() const;

 private:
  RoundedPolygon(std::vector<FeaturePtr> features, Point center);
  void initCubics();

  std::vector<FeaturePtr> features_;
  Point center_;
  std::vector<Cubic> cubics_;
};

// A closed path through the cubics into any path with moveTo(x, y),
// cubicTo(x1, y1, x2, y2, x3, y3) and close(); nothing for no cubics.
template <typename Path>
Path& pathFromCubics(Path& path, const std::vector<Cubic>& cubics) {
  if (cubics.empty()) return path;
  path.moveTo(cubics.front().anchor0X(), cubics.front().anchor0Y());
  for (const Cubic& c : cubics) {
    path.cubicTo(c.control0X(), c.control0Y(), c.control1X(), c.control1Y(), c.anchor1X(), c.anchor1Y());
  }
  path.close();
  return path;
}

template <typename Path>
Path& toPath(const RoundedPolygon& polygon, Path& path) {
  return pathFromCubics(path, polygon.cubics());
}

}  // namespace cadrel

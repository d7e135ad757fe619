// The pieces of a polygon's outline: straight sides (one cubic each) and
// corners (one zero-length cubic when sharp; side blend, arc and side blend
// when rounded). Immutable and shared by pointer; morph matching compares
// features by identity.
//
//   FeaturePtr corner = std::make_shared<CornerFeature>(cubics, /*convex=*/true);
#pragma once

#include <memory>
#include <vector>

#include "cadrel_ui/shapes/cubic.h"

namespace cadrel {

class Feature;
using FeaturePtr = std::shared_ptr<const Feature>;

class Feature {
 public:
  explicit Feature(std::vector<Cubic> cubics) : cubics_(std::move(cubics)) {}
  virtual ~Feature() = default;

  const std::vector<Cubic>& cubics() const { return cubics_; }
  virtual bool isCorner() const = 0;
  // The same kind of feature (and convexity) with every cubic transformed.
  virtual FeaturePtr transformed(const CoordinateTransform& f) const = 0;

 protected:
  std::vector<Cubic> transformedCubics(const CoordinateTransform& f) const;

 private:
  std::vector<Cubic> cubics_;
};

class EdgeFeature final : public Feature {
 public:
  using Feature::Feature;
  bool isCorner() const override { return false; }
  FeaturePtr transformed(const CoordinateTransform& f) const override;
};

class CornerFeature final : public Feature {
 public:
  CornerFeature(std::vector<Cubic> cubics, bool convex) : Feature(std::move(cubics)), convex_(convex) {}
  bool isCorner() const override { return true; }
  // Fixed when the polygon is built from vertices; transforms keep it, even mirroring ones.
  bool convex() const { return convex_; }
  FeaturePtr transformed(const CoordinateTransform& f) const override;

 private:
  bool convex_;
};

}  // namespace cadrel

/*
 * Transforms features: the base maps each cubic into a new list, and each subclass wraps that list
 * in a fresh feature of its own kind, corners keeping convex_.
 */
#include "cadrel_ui/shapes/features.h"

namespace cadrel {

std::vector<Cubic> Feature::transformedCubics(const CoordinateTransform& f) const {
  std::vector<Cubic> out;
  out.reserve(cubics_.size());
  for (const Cubic& c : cubics_) out.push_back(c.transformed(f));
  return out;
}

FeaturePtr EdgeFeature::transformed(const CoordinateTransform& f) const {
  return std::make_shared<EdgeFeature>(transformedCubics(f));
}

FeaturePtr CornerFeature::transformed(const CoordinateTransform& f) const {
  return std::make_shared<CornerFeature>(transformedCubics(f), convex_);
}

}  // namespace cadrel

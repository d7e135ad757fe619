/*
 * Pairs the corners of a start outline with those of an end outline for morphing. featureMapper
 * keeps only corner features, and doMapping scores every start–end pair by squared midpoint
 * distance, dropping pairs of opposite convexity. It sorts the pairs nearest first and offers them
 * to MappingHelper, which accepts a pair only if neither corner is used yet, neither progress is
 * within tolerance of a neighbour, and the end outline keeps the circular order. The accepted
 * pairs, sorted by start progress, go to DoubleMapper, whose constructor validates them.
 */
#include "cadrel_ui/shapes/feature_mapping.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "cadrel_ui/shapes/utils.h"

namespace cadrel {
namespace {

class MappingHelper {
 public:
  void addMapping(const ProgressableFeature* f1, const ProgressableFeature* f2) {
    // Each corner can be matched at most once, on either side.
    if (usedStart_.count(f1) || usedEnd_.count(f2)) return;
    const std::ptrdiff_t found = binarySearchBy<std::pair<double, double>, double>(
        mapping_, [](const std::pair<double, double>& p) { return p.first; },
        [](const double& a, const double& b) { return a < b ? -1 : (a > b ? 1 : 0); }, f1->progress);
    // An exact repeat of a start progress is a state error, not a skip.
    if (found >= 0) throw ShapeStateError("There can't be two features with the same progress.");
    // Decodes the search result, e.g. found = −3 means the pair goes at index 2.
    const std::size_t insertion = static_cast<std::size_t>(-found - 1);
    const std::size_t n = mapping_.size();
    if (n >= 1) {
      // Neighbours are taken circularly: inserting at 0 compares with the last entry, and
      // inserting at n compares after with entry 0.
      const auto& before = mapping_[(insertion + n - 1) % n];
      const auto& after = mapping_[insertion % n];
      if (progressDistance(f1->progress, before.first) < distanceTolerance ||
          progressDistance(f1->progress, after.first) < distanceTolerance ||
          progressDistance(f2->progress, before.second) < distanceTolerance ||
          progressDistance(f2->progress, after.second) < distanceTolerance) {
        return;
      }
      // Keep the pairs in the same circular order on both outlines.
      if (n > 1 && !progressInRange(f2->progress, before.second, after.second)) return;
    }
    mapping_.insert(mapping_.begin() + static_cast<std::ptrdiff_t>(insertion), {f1->progress, f2->progress});
    usedStart_.insert(f1);
    usedEnd_.insert(f2);
  }

  const std::vector<std::pair<double, double>>& mapping() const { return mapping_; }

 private:
  std::vector<std::pair<double, double>> mapping_;
  std::unordered_set<const ProgressableFeature*> usedStart_;
  std::unordered_set<const ProgressableFeature*> usedEnd_;
};

std::vector<const ProgressableFeature*> cornersOf(const std::vector<ProgressableFeature>& features) {
  std::vector<const ProgressableFeature*> out;
  for (const ProgressableFeature& f : features) {
    if (f.feature->isCorner()) out.push_back(&f);
  }
  return out;
}

}  // namespace

DoubleMapper featureMapper(const std::vector<ProgressableFeature>& startFeatures,
                           const std::vector<ProgressableFeature>& endFeatures) {
  return DoubleMapper(doMapping(cornersOf(startFeatures), cornersOf(endFeatures)));
}

std::vector<std::pair<double, double>> doMapping(const std::vector<const ProgressableFeature*>& startFeatures,
                                                 const std::vector<const ProgressableFeature*>& endFeatures) {
  // The marker featureDistSquared returns for corners of opposite convexity, so those pairs never
  // become candidates.
  constexpr double kApart = std::numeric_limits<double>::max();
  std::vector<DistanceVertex> candidates;
  for (const ProgressableFeature* f1 : startFeatures) {
    for (const ProgressableFeature* f2 : endFeatures) {
      const double d = featureDistSquared(*f1->feature, *f2->feature);
      if (d != kApart) candidates.push_back({d, f1, f2});
    }
  }
  // Equal distances keep the order they were generated in.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const DistanceVertex& a, const DistanceVertex& b) { return a.distance < b.distance; });
  // No matchable corners: a two-point mapping of 0→0 and 0.5→0.5.
  if (candidates.empty()) return {{0.0, 0.0}, {0.5, 0.5}};
  if (candidates.size() == 1) {
    const double p = candidates[0].feature1->progress;
    const double q = candidates[0].feature2->progress;
    // One pair is joined by its opposite point, e.g. p = 0.8, q = 0.1 adds (0.3, 0.6).
    return {{p, q}, {positiveModulo(p + 0.5, 1), positiveModulo(q + 0.5, 1)}};
  }
  MappingHelper helper;
  // Greedy: the nearest pairs claim their corners first, and a later pair that conflicts is
  // dropped.
  for (const DistanceVertex& c : candidates) helper.addMapping(c.feature1, c.feature2);
  return helper.mapping();
}

Point featureRepresentativePoint(const Feature& feature) {
  // Requires the feature to hold at least one cubic.
  const Cubic& first = feature.cubics().front();
  const Cubic& last = feature.cubics().back();
  return {(first.anchor0X() + last.anchor1X()) / 2, (first.anchor0Y() + last.anchor1Y()) / 2};
}

double featureDistSquared(const Feature& a, const Feature& b) {
  const auto* ca = dynamic_cast<const CornerFeature*>(&a);
  const auto* cb = dynamic_cast<const CornerFeature*>(&b);
  // Convexity is only compared when both features are corners.
  if (ca && cb && ca->convex() != cb->convex()) return std::numeric_limits<double>::max();
  return (featureRepresentativePoint(a) - featureRepresentativePoint(b)).getDistanceSquared();
}

}  // namespace cadrel

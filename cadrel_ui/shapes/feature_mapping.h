// Pairs the corners of two measured outlines, nearest corners of the same
// convexity first and never crossing, into a progress mapper. Pure.
//
//   DoubleMapper m = featureMapper(a.features(), b.features());
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "cadrel_ui/shapes/float_mapping.h"
#include "cadrel_ui/shapes/polygon_measure.h"

namespace cadrel {

// A candidate pair of corners and their squared distance.
struct DistanceVertex {
  double distance;
  const ProgressableFeature* feature1;
  const ProgressableFeature* feature2;
};

DoubleMapper featureMapper(const std::vector<ProgressableFeature>& startFeatures,
                           const std::vector<ProgressableFeature>& endFeatures);
// The (start progress, end progress) pairs of matched corners, in start order.
std::vector<std::pair<double, double>> doMapping(const std::vector<const ProgressableFeature*>& startFeatures,
                                                 const std::vector<const ProgressableFeature*>& endFeatures);

// The midpoint between where the feature starts and where it ends.
Point featureRepresentativePoint(const Feature& feature);
// Largest finite double for corners of different convexity.
double featureDistSquared(const Feature& a, const Feature& b);

// The index of value in a list sorted by keyOf, or −(insertion point) − 1.
template <typename T, typename Key>
std::ptrdiff_t binarySearchBy(const std::vector<T>& list, const std::function<Key(const T&)>& keyOf,
                              const std::function<int(const Key&, const Key&)>& compare, const Key& value) {
  std::ptrdiff_t lo = 0;
  std::ptrdiff_t hi = static_cast<std::ptrdiff_t>(list.size());
  while (lo < hi) {
    const std::ptrdiff_t mid = lo + (hi - lo) / 2;
    const int c = compare(keyOf(list[mid]), value);
    if (c == 0) return mid;
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return -lo - 1;
}

}  // namespace cadrel

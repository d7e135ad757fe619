// A morph from one rounded polygon into another: both outlines are measured,
// their corners paired, and their cubics cut so that pair by pair they cover
// the same stretch of outline. Matching happens once, here; drawing a frame
// only interpolates. Immutable; safe to share.
//
//   Morph m(MaterialShapes::circle(), MaterialShapes::cookie9Sided());
//   toPath(m, 0.3, path);
#pragma once

#include <utility>
#include <vector>

#include "cadrel_ui/shapes/cubic.h"
#include "cadrel_ui/shapes/rounded_polygon.h"

namespace cadrel {

class Morph {
 public:
  // Throws when the outlines cannot be matched.
  Morph(const RoundedPolygon& start, const RoundedPolygon& end);

  // A closed chain; progress is not clamped, so values outside [0, 1] extrapolate.
  std::vector<Cubic> asCubics(double progress) const;
  const std::vector<std::pair<Cubic, Cubic>>& pairs() const { return pairs_; }

 private:
  static std::vector<std::pair<Cubic, Cubic>> match(const RoundedPolygon& start, const RoundedPolygon& end);

  std::vector<std::pair<Cubic, Cubic>> pairs_;
};

template <typename Path>
Path& toPath(const Morph& morph, double progress, Path& path) {
  return pathFromCubics(path, morph.asCubics(progress));
}

}  // namespace cadrel

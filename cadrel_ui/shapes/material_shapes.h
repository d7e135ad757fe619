// The kit's ready-made shapes, all in the unit square (x right, y down): a
// circle, scalloped cookies of 6, 9 and 12 lobes and a four-leaf clover.
// Each is built on first use and kept, unchanged, for the process.
//
//   Morph grow(MaterialShapes::circle(), MaterialShapes::cookie9Sided());
#pragma once

#include "cadrel_ui/shapes/rounded_polygon.h"

namespace cadrel {

class MaterialShapes {
 public:
  MaterialShapes() = delete;

  static const RoundedPolygon& circle();
  static const RoundedPolygon& cookie6Sided();
  static const RoundedPolygon& cookie9Sided();
  static const RoundedPolygon& cookie12Sided();
  static const RoundedPolygon& clover4Leaf();
};

}  // namespace cadrel

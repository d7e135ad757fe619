// How one corner of a polygon is rounded: the radius of its arc and how much
// of the neighbouring sides goes to curves blending the arc into them
// (0 a pure arc, 1 the most). Plain value.
//
//   CornerRounding soft{0.28, 1.0};
#pragma once

namespace cadrel {

struct CornerRounding {
  double radius = 0;
  double smoothing = 0;

  bool operator==(const CornerRounding&) const = default;
};

inline constexpr CornerRounding unrounded{};

}  // namespace cadrel

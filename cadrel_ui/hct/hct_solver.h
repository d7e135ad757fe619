// Finds the sRGB colour of a requested hue, chroma and tone. Exact when the
// request is inside sRGB; otherwise it keeps hue and tone and gives the
// largest chroma sRGB has there. Pure; safe on any thread.
//
//   std::uint32_t argb = HctSolver::solveToInt(120.0, 200.0, 50.0);
#pragma once

#include <cstdint>

namespace cadrel {

class HctSolver {
 public:
  HctSolver() = delete;
  // Always opaque. Chroma or tone at the ends of their range give the grey of that tone.
  static std::uint32_t solveToInt(double hueDegrees, double chroma, double lstar);
};

}  // namespace cadrel

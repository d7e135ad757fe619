// sRGB, linear RGB, XYZ, CIELAB and L* conversions under the D65 white point.
// Pure functions on 0xAARRGGBB words; safe on any thread.
//
//   double tone = ColorUtils::lstarFromArgb(0xFF007AFF);
#pragma once

#include <array>
#include <cstdint>

namespace cadrel {

class ColorUtils {
 public:
  ColorUtils() = delete;

  static constexpr std::array<double, 3> kWhitePointD65 = {95.047, 100.0, 108.883};

  static std::uint32_t argbFromRgb(int red, int green, int blue);
  static int alphaFromArgb(std::uint32_t argb) { return static_cast<int>((argb >> 24) & 0xFF); }
  static int redFromArgb(std::uint32_t argb) { return static_cast<int>((argb >> 16) & 0xFF); }
  static int greenFromArgb(std::uint32_t argb) { return static_cast<int>((argb >> 8) & 0xFF); }
  static int blueFromArgb(std::uint32_t argb) { return static_cast<int>(argb & 0xFF); }

  // An 8-bit channel to linear light on 0..100.
  static double linearized(int rgbComponent);
  // Linear light on 0..100 back to an 8-bit channel, rounded and clamped.
  static int delinearized(double rgbComponent);

  static std::uint32_t argbFromLinrgb(const std::array<double, 3>& linrgb);
  static std::array<double, 3> xyzFromArgb(std::uint32_t argb);
  static std::array<double, 3> labFromArgb(std::uint32_t argb);

  static double yFromLstar(double lstar);
  static double lstarFromY(double y);
  static double lstarFromArgb(std::uint32_t argb);
  // The grey of that L*; below 0 black, above 100 white.
  static std::uint32_t argbFromLstar(double lstar);

  static double labF(double t);
  static double labInvf(double ft);
};

// Degrees brought into [0, 360).
double sanitizeDegrees(double degrees);

}  // namespace cadrel

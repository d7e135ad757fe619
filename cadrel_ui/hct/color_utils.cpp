/*
 * Implements the ColorUtils conversions. 8-bit sRGB channels are linearized onto a 0..100 scale,
 * multiplied by a fixed matrix into XYZ, and mapped to CIELAB or L* through the labF curve. The
 * inverse path goes back through labInvf and delinearized. sanitizeDegrees wraps hue angles into
 * one turn.
 */
#include "cadrel_ui/hct/color_utils.h"

#include <algorithm>
#include <cmath>

namespace cadrel {
namespace {

constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

constexpr double kSrgbToXyz[3][3] = {
    {0.41233895, 0.35762064, 0.18051042},
    {0.2126, 0.7152, 0.0722},
    {0.01932141, 0.11916382, 0.95034478},
};

}  // namespace

// Masks each channel to its low 8 bits and sets alpha to 255; for example, red 256 becomes 0.
std::uint32_t ColorUtils::argbFromRgb(int red, int green, int blue) {
  return 0xFF000000u | (static_cast<std::uint32_t>(red & 0xFF) << 16) |
         (static_cast<std::uint32_t>(green & 0xFF) << 8) | static_cast<std::uint32_t>(blue & 0xFF);
}

double ColorUtils::linearized(int rgbComponent) {
  const double normalized = rgbComponent / 255.0;
  // Low values use the linear segment and the rest the 2.4 power curve; both scale to 0..100, so
  // 255 gives 100.
  if (normalized <= 0.040449936) return normalized / 12.92 * 100.0;
  return std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

int ColorUtils::delinearized(double rgbComponent) {
  const double normalized = rgbComponent / 100.0;
  double delinearized;
  // Inverse of linearized: 100 maps back to 1.0 and then to channel 255.
  if (normalized <= 0.0031308) {
    delinearized = normalized * 12.92;
  } else {
    delinearized = 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
  }
  // std::round is half away from zero; NaN (from NaN input) ends up as 0.
  const double rounded = std::round(delinearized * 255.0);
  if (!(rounded >= 0.0)) return 0;
  return static_cast<int>(std::min(rounded, 255.0));
}

std::uint32_t ColorUtils::argbFromLinrgb(const std::array<double, 3>& linrgb) {
  return argbFromRgb(delinearized(linrgb[0]), delinearized(linrgb[1]), delinearized(linrgb[2]));
}

std::array<double, 3> ColorUtils::xyzFromArgb(std::uint32_t argb) {
  const double r = linearized(redFromArgb(argb));
  const double g = linearized(greenFromArgb(argb));
  const double b = linearized(blueFromArgb(argb));
  std::array<double, 3> xyz{};
  // Each matrix row times linear RGB gives one coordinate; the middle row gives Y, which
  // lstarFromArgb reads as xyz[1].
  for (int i = 0; i < 3; ++i) xyz[i] = kSrgbToXyz[i][0] * r + kSrgbToXyz[i][1] * g + kSrgbToXyz[i][2] * b;
  return xyz;
}

std::array<double, 3> ColorUtils::labFromArgb(std::uint32_t argb) {
  const auto xyz = xyzFromArgb(argb);
  const double fx = labF(xyz[0] / kWhitePointD65[0]);
  const double fy = labF(xyz[1] / kWhitePointD65[1]);
  const double fz = labF(xyz[2] / kWhitePointD65[2]);
  return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// Example: L* 50 gives (66 / 116) cubed, about 0.184, so Y is about 18.4; L* 100 gives exactly
// 100.
double ColorUtils::yFromLstar(double lstar) { return 100.0 * labInvf((lstar + 16.0) / 116.0); }

double ColorUtils::lstarFromY(double y) { return labF(y / 100.0) * 116.0 - 16.0; }

double ColorUtils::lstarFromArgb(std::uint32_t argb) { return lstarFromY(xyzFromArgb(argb)[1]); }

// All three channels get the same value, so the result is a grey; delinearized clamps out-of-range
// Y.
std::uint32_t ColorUtils::argbFromLstar(double lstar) {
  const int component = delinearized(yFromLstar(lstar));
  return argbFromRgb(component, component, component);
}

double ColorUtils::labF(double t) {
  // Cube root above kEpsilon and the linear segment at or below it; labInvf undoes each branch.
  if (t > kEpsilon) return std::pow(t, 1.0 / 3.0);
  return (kKappa * t + 16.0) / 116.0;
}

double ColorUtils::labInvf(double ft) {
  const double ft3 = ft * ft * ft;
  if (ft3 > kEpsilon) return ft3;
  return (116.0 * ft - 16.0) / kKappa;
}

double sanitizeDegrees(double degrees) {
  // Example: -30 gives a remainder of -30 and then 330; 725 gives 5.
  double d = std::fmod(degrees, 360.0);
  if (d < 0) d += 360.0;
  // A tiny negative remainder can round up to 360 itself.
  if (d >= 360.0) d -= 360.0;
  return d;
}

}  // namespace cadrel

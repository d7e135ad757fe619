/*
 * Builds the CAM16 viewing-condition constants once and serves the same read-only instance. sRgb()
 * passes make() the D65 white point, an adapting luminance derived from L* 50, background L* 50,
 * surround 2 and no discounting. make() turns these into the adaptation gains, luminance-level
 * factor, background factors and achromatic white response that colour conversions read through
 * the accessors.
 */
#include "cadrel_ui/hct/viewing_conditions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "cadrel_ui/hct/color_utils.h"

namespace cadrel {
namespace {

double lerp(double start, double stop, double amount) { return (1.0 - amount) * start + amount * stop; }

}  // namespace

const ViewingConditions& ViewingConditions::sRgb() {
  // A function-local static, so it is built on the first call, with initialisation thread-safe in
  // C++11. Adapting luminance is 200/π × 18.419 / 100 ≈ 11.73.
  static const ViewingConditions instance =
      make(ColorUtils::kWhitePointD65, 200.0 / std::numbers::pi * ColorUtils::yFromLstar(50.0) / 100.0, 50.0,
           2.0, false);
  return instance;
}

ViewingConditions ViewingConditions::make(const std::array<double, 3>& whitePoint, double adaptingLuminance,
                                          double backgroundLstar, double surround,
                                          bool discountingIlluminant) {
  // Floors the background so n, and with it pow(n, 0.2) in nbb, never reaches zero.
  backgroundLstar = std::max(0.1, backgroundLstar);
  const auto& m = kXyzToCam16Rgb;
  const double rW = whitePoint[0] * m[0][0] + whitePoint[1] * m[0][1] + whitePoint[2] * m[0][2];
  const double gW = whitePoint[0] * m[1][0] + whitePoint[1] * m[1][1] + whitePoint[2] * m[1][2];
  const double bW = whitePoint[0] * m[2][0] + whitePoint[1] * m[2][1] + whitePoint[2] * m[2][2];
  // Surround 2 gives f = 1.0, which takes the upper branch: c = lerp(0.59, 0.69, 1.0) = 0.69.
  const double f = 0.8 + surround / 10.0;
  const double c = f >= 0.9 ? lerp(0.59, 0.69, (f - 0.9) * 10.0) : lerp(0.525, 0.59, (f - 0.8) * 10.0);
  // Degree of adaptation; for the sRgb() inputs, exp((−11.73 − 42) / 92) ≈ 0.558, so d ≈ 1 − 0.558
  // / 3.6 ≈ 0.845, and the clamp keeps other inputs within 0–1.
  double d = discountingIlluminant ? 1.0 : f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
  d = std::clamp(d, 0.0, 1.0);
  // Per-channel gain pulling the white's cone response toward 100, blended by d (d = 1 would map
  // it fully onto 100).
  const std::array<double, 3> rgbD = {d * (100.0 / rW) + 1.0 - d, d * (100.0 / gW) + 1.0 - d,
                                      d * (100.0 / bW) + 1.0 - d};
  const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
  const double k4 = k * k * k * k;
  const double k4F = 1.0 - k4;
  const double fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
  const double n = ColorUtils::yFromLstar(backgroundLstar) / whitePoint[1];
  const double z = 1.48 + std::sqrt(n);
  const double nbb = 0.725 / std::pow(n, 0.2);
  const std::array<double, 3> white = {rW, gW, bW};
  std::array<double, 3> rgbA{};
  for (int i = 0; i < 3; ++i) {
    const double factor = std::pow(fl * rgbD[i] * white[i] / 100.0, 0.42);
    // Compresses each adapted white channel; aw below weights the three results and scales them by
    // nbb.
    rgbA[i] = 400.0 * factor / (factor + 27.13);
  }
  ViewingConditions vc;
  vc.n_ = n;
  vc.aw_ = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * nbb;
  vc.nbb_ = nbb;
  vc.ncb_ = nbb;
  vc.c_ = c;
  vc.nc_ = f;
  vc.rgbD_ = rgbD;
  vc.fl_ = fl;
  vc.z_ = z;
  return vc;
}

}  // namespace cadrel

/*
 * Measures colours. fromInt runs the CAM16 forward model under the sRGB viewing conditions to get
 * hue and chroma, and takes the tone as L* of the same ARGB value. from asks HctSolver for an ARGB
 * value and then measures it again through fromInt.
 */
#include "cadrel_ui/hct/hct.h"

#include <cmath>
#include <numbers>

#include "cadrel_ui/hct/color_utils.h"
#include "cadrel_ui/hct/hct_solver.h"
#include "cadrel_ui/hct/viewing_conditions.h"

namespace cadrel {
namespace {

struct HueChroma {
  double hue;
  double chroma;
};

// The CAM16 forward model, computing only hue and chroma.
HueChroma cam16HueChroma(std::uint32_t argb) {
  const ViewingConditions& vc = ViewingConditions::sRgb();
  const auto xyz = ColorUtils::xyzFromArgb(argb);
  const auto& m = ViewingConditions::kXyzToCam16Rgb;
  double adapted[3];
  // Each cone response is discounted by rgbD, scaled by FL, then compressed; the sign is kept so
  // negative responses stay symmetric.
  for (int i = 0; i < 3; ++i) {
    const double t = xyz[0] * m[i][0] + xyz[1] * m[i][1] + xyz[2] * m[i][2];
    const double d = vc.rgbD()[i] * t;
    const double af = std::pow(vc.fl() * std::abs(d) / 100.0, 0.42);
    const double sign = d > 0 ? 1.0 : (d < 0 ? -1.0 : 0.0);
    adapted[i] = sign * 400.0 * af / (af + 27.13);
  }
  const double rA = adapted[0], gA = adapted[1], bA = adapted[2];
  // Opponent axes a and b give the hue; u and p2 feed the chroma and lightness terms below.
  const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
  const double b = (rA + gA - 2.0 * bA) / 9.0;
  const double u = (20.0 * rA + 20.0 * gA + 21.0 * bA) / 20.0;
  const double p2 = (40.0 * rA + 20.0 * gA + bA) / 20.0;

  // Hue in degrees, folded into 0..360.
  double hue = std::atan2(b, a) * 180.0 / std::numbers::pi;
  if (hue < 0) hue += 360.0;
  if (hue >= 360.0) hue -= 360.0;

  const double ac = p2 * vc.nbb();
  // Lightness J comes from the achromatic response; chroma is then colourfulness t weighted by the
  // square root of J/100.
  const double j = 100.0 * std::pow(ac / vc.aw(), vc.c() * vc.z());
  // Hues below 20.14 get 360 added before the eccentricity cosine.
  const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
  const double eHue = 0.25 * (std::cos(huePrime * std::numbers::pi / 180.0 + 2.0) + 3.8);
  const double p1 = 50000.0 / 13.0 * eHue * vc.nc() * vc.ncb();
  const double t = p1 * std::hypot(a, b) / (u + 0.305);
  const double alpha = std::pow(1.64 - std::pow(0.29, vc.n()), 0.73) * std::pow(t, 0.9);
  return {hue, alpha * std::sqrt(j / 100.0)};
}

}  // namespace

Hct Hct::fromInt(std::uint32_t argb) {
  const HueChroma hc = cam16HueChroma(argb);
  return Hct(argb, hc.hue, hc.chroma, ColorUtils::lstarFromArgb(argb));
}

// The result keeps the solver's colour, so hue, chroma and tone may differ from the request.
Hct Hct::from(double hue, double chroma, double tone) {
  return fromInt(HctSolver::solveToInt(hue, chroma, tone));
}

}  // namespace cadrel

/*
 * Computes contrast ratios between tones and finds the tone that reaches a wanted ratio above or
 * below a given tone, working in relative luminance Y on 0..100 from ColorUtils.
 */
#include "cadrel_ui/hct/contrast.h"

#include <algorithm>
#include <cmath>

#include "cadrel_ui/hct/color_utils.h"

namespace cadrel {
namespace {

// Order does not matter: (lighter + 5) / (darker + 5); for example, Y 100 against 0 gives 105 / 5
// = 21.
double ratioOfYs(double y1, double y2) {
  const double lighter = std::max(y1, y2);
  const double darker = std::min(y1, y2);
  return (lighter + 5.0) / (darker + 5.0);
}

}  // namespace

double Contrast::ratioOfTones(double toneA, double toneB) {
  toneA = std::clamp(toneA, 0.0, 100.0);
  toneB = std::clamp(toneB, 0.0, 100.0);
  return ratioOfYs(ColorUtils::yFromLstar(toneA), ColorUtils::yFromLstar(toneB));
}

double Contrast::lighter(double tone, double ratio) {
  if (tone < 0.0 || tone > 100.0) return -1.0;
  const double darkY = ColorUtils::yFromLstar(tone);
  // Solves the ratio for the lighter Y: tone 50 (Y about 18.4) at ratio 3 gives 65.2, which comes
  // out near tone 85 after the 0.4 margin.
  const double lightY = ratio * (darkY + 5.0) - 5.0;
  const double realContrast = ratioOfYs(lightY, darkY);
  const double delta = std::abs(realContrast - ratio);
  // A miss of more than 0.04, or a result outside 0..100, returns -1.
  if (realContrast < ratio && delta > 0.04) return -1.0;
  const double value = ColorUtils::lstarFromY(lightY) + 0.4;
  if (value < 0 || value > 100) return -1.0;
  return value;
}

double Contrast::darker(double tone, double ratio) {
  if (tone < 0.0 || tone > 100.0) return -1.0;
  const double lightY = ColorUtils::yFromLstar(tone);
  // A darkY below zero gives a negative tone and so returns -1.
  const double darkY = (lightY + 5.0) / ratio - 5.0;
  const double realContrast = ratioOfYs(lightY, darkY);
  const double delta = std::abs(realContrast - ratio);
  if (realContrast < ratio && delta > 0.04) return -1.0;
  const double value = ColorUtils::lstarFromY(darkY) - 0.4;
  if (value < 0 || value > 100) return -1.0;
  return value;
}

double Contrast::lighterUnsafe(double tone, double ratio) {
  const double safe = lighter(tone, ratio);
  // Falls back to 100 when no lighter tone qualifies; darkerUnsafe falls back to 0 in the same
  // way.
  return safe < 0.0 ? 100.0 : safe;
}

double Contrast::darkerUnsafe(double tone, double ratio) {
  const double safe = darker(tone, ratio);
  return safe < 0.0 ? 0.0 : safe;
}

}  // namespace cadrel

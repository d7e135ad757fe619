/*
 * Implements the Color helpers that replace alpha with a rounded, clamped fraction and that read
 * or shift tone by converting through HCT.
 */
#include "cadrel_ui/hct/color.h"

#include <algorithm>
#include <cmath>

#include "cadrel_ui/hct/hct.h"

namespace cadrel {

Color Color::withOpacity(double opacity) const {
  const double clamped = std::clamp(opacity, 0.0, 1.0);
  // Example: 0.12 gives round(30.6) = 31 as the new alpha, and the RGB bits are kept.
  const auto alpha = static_cast<std::uint32_t>(std::round(clamped * 255.0));
  return Color((alpha << 24) | (argb_ & 0x00FFFFFFu));
}

double Color::tone() const { return Hct::fromInt(argb_).tone(); }

Color Color::shiftTone(double amount) const {
  const Hct hct = Hct::fromInt(argb_);
  return Color(Hct::from(hct.hue(), hct.chroma(), std::clamp(hct.tone() + amount, 0.0, 100.0)).argb());
}

}  // namespace cadrel

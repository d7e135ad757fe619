/*
 * Builds schemes. Each factory derives five palettes from the source colour's hue and chroma
 * according to the variant, and the constructor adds a fixed error palette and a fresh serial id.
 * The content variant gets its tertiary palette from analogue, which walks the hue circle
 * measuring a colour-temperature value and stops after covering a sixth of the total change;
 * fixIfDisliked then adjusts that colour. Palettes are held by shared pointers, so copies of a
 * scheme share them.
 */
#include "cadrel_ui/hct/dynamic_scheme.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "cadrel_ui/hct/color_utils.h"

namespace cadrel {
namespace {

std::uint64_t nextSchemeId() {
  // A plain static counter with no lock, so ids depend on schemes being built on one thread. Ids
  // start at 1 and rise by one per scheme.
  static std::uint64_t next = 0;
  return ++next;
}

PalettePtr palette(double hue, double chroma) { return std::make_shared<const TonalPalette>(hue, chroma); }

double rawTemperature(const Hct& color) {
  // Temperature comes from CIELAB: the hue is the angle of (a, b) in degrees and the chroma is its
  // length. The cosine term is largest at hue 50, weighted by chroma to the power 1.07, and offset
  // by -0.5.
  const auto lab = ColorUtils::labFromArgb(color.argb());
  const double hue = sanitizeDegrees(std::atan2(lab[2], lab[1]) * 180.0 / std::numbers::pi);
  const double chroma = std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]);
  return -0.5 + 0.02 * std::pow(chroma, 1.07) * std::cos(sanitizeDegrees(hue - 50.0) * std::numbers::pi / 180.0);
}

// The colour one sixth of the way round the temperature circle from the source.
Hct analogue(const Hct& source) {
  std::vector<Hct> byHue;
  // Holds 361 samples so that index 360 exists, but the walks below use indices mod 360.
  byHue.reserve(361);
  for (int hue = 0; hue <= 360; ++hue) byHue.push_back(Hct::from(hue, source.chroma(), source.tone()));

  std::vector<double> raw(byHue.size());
  const double sourceTemp = rawTemperature(source);
  // Seeding the extremes with the source's own temperature keeps the source inside the range.
  double coldest = sourceTemp, warmest = sourceTemp;
  for (std::size_t i = 0; i < byHue.size(); ++i) {
    raw[i] = rawTemperature(byHue[i]);
    coldest = std::min(coldest, raw[i]);
    warmest = std::max(warmest, raw[i]);
  }
  const double range = warmest - coldest;
  // Relative temperature runs from 0 to 1. A flat range maps every hue to 0.5 instead of dividing
  // by zero.
  auto relative = [&](std::size_t i) { return range == 0.0 ? 0.5 : (raw[i] - coldest) / range; };

  // The source hue is rounded. A hue above 359.5 gives 360, which raw still holds, and the % 360
  // below wraps it.
  const int start = static_cast<int>(std::round(source.hue()));
  double total = 0.0;
  double last = relative(start);
  // Total absolute change in relative temperature over one full turn starting at the source hue.
  for (int i = 0; i < 360; ++i) {
    const double t = relative((start + i) % 360);
    total += std::abs(t - last);
    last = t;
  }
  // Walks forward until a sixth of that total is covered. For example, a total of 1.2 stops at the
  // first hue where the running sum reaches 0.2.
  const double wanted = total / 6.0;
  double sum = 0.0;
  last = relative(start);
  for (int j = 1; j <= 360; ++j) {
    const std::size_t index = (start + j) % 360;
    const double t = relative(index);
    sum += std::abs(t - last);
    last = t;
    if (sum >= wanted) return byHue[index];
  }
  // Used when no step reaches the target: the colour at the start hue.
  return byHue[start % 360];
}

}  // namespace

std::string toString(Variant variant) {
  switch (variant) {
    case Variant::monochrome:
      return "Variant.monochrome";
    case Variant::tonalSpot:
      return "Variant.tonalSpot";
    case Variant::content:
      return "Variant.content";
  }
  return "Variant.unknown";
}

DynamicScheme::DynamicScheme(const Hct& sourceColorHct, Variant variant, bool isDark, PalettePtr primaryPalette,
                             PalettePtr secondaryPalette, PalettePtr tertiaryPalette, PalettePtr neutralPalette,
                             PalettePtr neutralVariantPalette)
    : id_(nextSchemeId()),
      sourceColorArgb_(sourceColorHct.argb()),
      sourceColorHct_(sourceColorHct),
      variant_(variant),
      isDark_(isDark),
      primaryPalette_(std::move(primaryPalette)),
      secondaryPalette_(std::move(secondaryPalette)),
      tertiaryPalette_(std::move(tertiaryPalette)),
      neutralPalette_(std::move(neutralPalette)),
      neutralVariantPalette_(std::move(neutralVariantPalette)),
      errorPalette_(palette(25.0, 84.0)) {}

DynamicScheme DynamicScheme::monochrome(const Hct& source, bool isDark) {
  // All five palettes have chroma 0, so they are greys that keep the source hue.
  const double h = source.hue();
  return DynamicScheme(source, Variant::monochrome, isDark, palette(h, 0), palette(h, 0), palette(h, 0),
                       palette(h, 0), palette(h, 0));
}

DynamicScheme DynamicScheme::tonalSpot(const Hct& source, bool isDark) {
  // The chromas are fixed whatever the source chroma, and the tertiary hue is turned 60 degrees.
  const double h = source.hue();
  return DynamicScheme(source, Variant::tonalSpot, isDark, palette(h, 36), palette(h, 16),
                       palette(sanitizeDegrees(h + 60.0), 24), palette(h, 6), palette(h, 8));
}

DynamicScheme DynamicScheme::content(const Hct& source, bool isDark) {
  // Secondary chroma is the larger of c-32 and c/2, so c=48 gives 24 and c=80 gives 48. The
  // neutrals use c/8 and c/8+4.
  const double h = source.hue();
  const double c = source.chroma();
  return DynamicScheme(source, Variant::content, isDark, palette(h, c), palette(h, std::max(c - 32.0, c * 0.5)),
                       std::make_shared<const TonalPalette>(TonalPalette::fromHct(fixIfDisliked(analogue(source)))),
                       palette(h, c / 8.0), palette(h, c / 8.0 + 4.0));
}

Hct fixIfDisliked(const Hct& hct) {
  // The test uses rounded values, but only the tone of the unrounded colour changes, to 70. Hue
  // and chroma are requested again, so the solver may give less chroma at tone 70.
  const double hue = std::round(hct.hue());
  const double chroma = std::round(hct.chroma());
  const double tone = std::round(hct.tone());
  const bool disliked = hue >= 90.0 && hue <= 111.0 && chroma > 16.0 && tone < 65.0;
  return disliked ? Hct::from(hct.hue(), hct.chroma(), 70.0) : hct;
}

}  // namespace cadrel

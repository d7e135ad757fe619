/*
 * Turns one seed colour and a style into a full ColorScheme. seededColorScheme converts the seed
 * to HCT and gets a DynamicScheme from dynamicScheme, which reuses the palettes of the stored last
 * scheme when the seed and variant match. It then fills each colour in one of three ways: straight
 * from a dynamic colour role, from a chroma-capped container palette, or as a neutral whose chroma
 * is capped or replaced. The vivid and tinted styles take primary and onPrimary from the seed
 * itself through accent. Success and warning colours come from fixed palettes built once per
 * process, and toPureBlack darkens the surfaces of an existing dark scheme.
 */
#include "cadrel_ui/hct/color_scheme.h"

#include <algorithm>
#include <functional>

#include "cadrel_ui/hct/dynamic_scheme.h"
#include "cadrel_ui/hct/hct.h"
#include "cadrel_ui/hct/internal/last_scheme.h"
#include "cadrel_ui/hct/material_dynamic_colors.h"
#include "cadrel_ui/hct/tonal_palette.h"

namespace cadrel {
namespace {

using MDC = MaterialDynamicColors;

// Built once per process; the UI thread is the only caller.
std::optional<DynamicScheme>& lastScheme() {
  static std::optional<DynamicScheme> slot;
  return slot;
}

// Keeps the hue but caps chroma at 16; used for the success and warning container palettes.
TonalPalette containerOf(const TonalPalette& p) { return TonalPalette(p.hue(), std::min(p.chroma(), 16.0)); }

// Each static palette is built on first call and shared after that; its seed is fixed and not
// taken from any scheme.
const TonalPalette& successPalette() {
  static const TonalPalette p = TonalPalette::fromHct(Hct::fromInt(0xFF4CAF50));
  return p;
}
const TonalPalette& warningPalette() {
  static const TonalPalette p = TonalPalette::fromHct(Hct::fromInt(0xFFFF9800));
  return p;
}
const TonalPalette& successContainerPalette() {
  static const TonalPalette p = containerOf(successPalette());
  return p;
}
const TonalPalette& warningContainerPalette() {
  static const TonalPalette p = containerOf(warningPalette());
  return p;
}

// vivid and tinted share the content variant; the final return covers values outside the enum.
Variant variantOf(ColorStyle style) {
  switch (style) {
    case ColorStyle::vivid:
    case ColorStyle::tinted:
      return Variant::content;
    case ColorStyle::soft:
      return Variant::tonalSpot;
    case ColorStyle::monochrome:
      return Variant::monochrome;
  }
  return Variant::content;
}

// Returns the scheme for this seed, brightness and variant, and stores it as the last scheme.
DynamicScheme dynamicScheme(const Hct& seedHct, bool dark, ColorStyle style) {
  const Variant variant = variantOf(style);
  auto& slot = lastScheme();
  std::optional<DynamicScheme> built;
  // With the same seed word and variant as the stored scheme, only the dark flag can differ, so
  // the five palettes are reused and only a new scheme around them is built; any other seed or
  // variant builds fresh palettes.
  if (slot && slot->sourceColorArgb() == seedHct.argb() && slot->variant() == variant) {
    built.emplace(seedHct, variant, dark, slot->primaryPalettePtr(), slot->secondaryPalettePtr(),
                  slot->tertiaryPalettePtr(), slot->neutralPalettePtr(), slot->neutralVariantPalettePtr());
  } else if (variant == Variant::content) {
    built.emplace(DynamicScheme::content(seedHct, dark));
  } else if (variant == Variant::tonalSpot) {
    built.emplace(DynamicScheme::tonalSpot(seedHct, dark));
  } else {
    built.emplace(DynamicScheme::monochrome(seedHct, dark));
  }
  // Replaces the stored scheme on every call, so asking for a seed's light and then its dark
  // scheme shares palettes between them.
  slot = built;
  return *built;
}

struct Accent {
  Color onPrimary;
  Color primary;
};

Accent accent(Color seed, const Hct& seedHct, bool dark) {
  const double t = seedHct.tone();
  // Dark moves the tone up 3 and then clamps it to 50..75; light only clamps to 35..60. Example: a
  // light seed at tone 70 becomes 60, and a dark seed at 70 becomes 73.
  const double moved = dark ? std::clamp(t + 3.0, 50.0, 75.0) : std::clamp(t, 35.0, 60.0);
  const Color primary =
      moved == t ? seed : Color(Hct::from(seedHct.hue(), seedHct.chroma(), moved).argb()).opaque();
  const Color onPrimary =
      moved <= 60.0 ? Color(0xFFFFFFFF) : Color(TonalPalette(seedHct.hue(), seedHct.chroma()).get(10));
  return {onPrimary, primary};
}

Color opaqueColor(std::uint32_t argb) { return Color(argb).opaque(); }

Color toneOf(const ColorScheme& scheme, const TonalPalette& palette, int light, int dark) {
  // Picks the light or dark tone by the scheme's brightness, not by the palette.
  return Color(palette.get(scheme.brightness == Brightness::dark ? dark : light));
}

}  // namespace

namespace internal {
std::optional<DynamicScheme> lastSeededDynamicScheme() { return lastScheme(); }
}  // namespace internal

std::string_view name(ColorStyle style) {
  switch (style) {
    case ColorStyle::vivid:
      return "vivid";
    case ColorStyle::tinted:
      return "tinted";
    case ColorStyle::soft:
      return "soft";
    case ColorStyle::monochrome:
      return "monochrome";
  }
  // Out-of-range values fall back to vivid.
  return "vivid";
}

std::string toString(ColorStyle style) { return "ColorStyle." + std::string(name(style)); }

std::optional<ColorStyle> colorStyleFromName(std::string_view text) {
  // Exact, case-sensitive match on the stored names; anything else gives nullopt, so the
  // "ColorStyle.vivid" form from toString is not accepted.
  for (ColorStyle s : {ColorStyle::vivid, ColorStyle::tinted, ColorStyle::soft, ColorStyle::monochrome}) {
    if (name(s) == text) return s;
  }
  return std::nullopt;
}

// Starts from brightness and folds in each colour as h * 31 + hash(argb), in the macro's order, so
// the result depends on both the colours and their order.
std::size_t ColorScheme::hash() const {
  std::size_t h = std::hash<int>()(static_cast<int>(brightness));
  auto combine = [&h](Color c) { h = h * 31 + std::hash<std::uint32_t>()(c.argb()); };
#define CADREL_HASH_FIELD(field) combine(field);
  CADREL_COLOR_SCHEME_COLORS(CADREL_HASH_FIELD)
#undef CADREL_HASH_FIELD
  return h;
}

ColorScheme ColorScheme::copyWith(const SurfaceColors& s) const {
  // All other fields, brightness included, stay as in this scheme.
  ColorScheme copy = *this;
  copy.surface = s.surface;
  copy.surfaceDim = s.surfaceDim;
  copy.surfaceBright = s.surfaceBright;
  copy.surfaceContainerLowest = s.surfaceContainerLowest;
  copy.surfaceContainerLow = s.surfaceContainerLow;
  copy.surfaceContainer = s.surfaceContainer;
  copy.surfaceContainerHigh = s.surfaceContainerHigh;
  copy.surfaceContainerHighest = s.surfaceContainerHighest;
  return copy;
}

// Success and warning use tone 40 in light and 80 in dark, and their on-colours use 100 and 20.
// Containers use the chroma-capped palette at 90 and 30, while on-container colours use the full
// palette at 30 and 90.
Color ColorScheme::success() const { return toneOf(*this, successPalette(), 40, 80); }
Color ColorScheme::onSuccess() const { return toneOf(*this, successPalette(), 100, 20); }
Color ColorScheme::successContainer() const { return toneOf(*this, successContainerPalette(), 90, 30); }
Color ColorScheme::onSuccessContainer() const { return toneOf(*this, successPalette(), 30, 90); }
Color ColorScheme::warning() const { return toneOf(*this, warningPalette(), 40, 80); }
Color ColorScheme::onWarning() const { return toneOf(*this, warningPalette(), 100, 20); }
Color ColorScheme::warningContainer() const { return toneOf(*this, warningContainerPalette(), 90, 30); }
Color ColorScheme::onWarningContainer() const { return toneOf(*this, warningPalette(), 30, 90); }

Color ColorScheme::destructive() const {
  return brightness == Brightness::dark ? Color::fromRgb(255, 66, 69) : Color::fromRgb(255, 56, 60);
}

// withOpacity replaces the scrim's alpha: 0.48 in dark, 0.2 in light.
Color ColorScheme::alertScrim() const { return scrim.withOpacity(brightness == Brightness::dark ? 0.48 : 0.2); }

ColorScheme ColorScheme::toPureBlack(bool pureBlack) const {
  // Light schemes, and any scheme with a false flag, come back unchanged.
  if (!pureBlack || brightness != Brightness::dark) return *this;
  // Moves the other surfaces down by the surface's own tone, so their distance above it stays
  // about the same; for example, surface at tone 6 and surfaceContainerHigh at 17 gives 11.
  // shiftTone clamps at 0 and returns opaque colours.
  const double shift = -surface.tone();
  const Color black(0xFF000000);
  return copyWith(SurfaceColors{
      .surface = black,
      .surfaceDim = black,
      .surfaceBright = surfaceBright.shiftTone(shift),
      .surfaceContainerLowest = black,
      .surfaceContainerLow = surfaceContainerLow.shiftTone(shift),
      .surfaceContainer = surfaceContainer.shiftTone(shift),
      .surfaceContainerHigh = surfaceContainerHigh.shiftTone(shift),
      .surfaceContainerHighest = surfaceContainerHighest.shiftTone(shift),
  });
}

ColorScheme seededColorScheme(Brightness brightness, Color seed, ColorStyle style) {
  const bool dark = brightness == Brightness::dark;
  const Hct seedHct = Hct::fromInt(seed.argb());
  const DynamicScheme scheme = dynamicScheme(seedHct, dark, style);

  const TonalPalette& primaryPalette = scheme.primaryPalette();
  // The primary container palette keeps the primary hue with chroma capped at 48; its tones are
  // chosen below by brightness, not by the dynamic scheme.
  const TonalPalette container(primaryPalette.hue(), std::min(primaryPalette.chroma(), 48.0));
  // Only tinted sets this: seed chroma / 6 capped at 10, so chroma 48 gives 8 and chroma 90 gives
  // 10. When set, it replaces the chroma of every neutral colour.
  const std::optional<double> tintedChroma =
      style == ColorStyle::tinted ? std::optional<double>(std::min(seedHct.chroma() / 6.0, 10.0)) : std::nullopt;

  // Takes a role's colour from the dynamic scheme and forces alpha to 255.
  auto role = [&](const DynamicColor& color) { return opaqueColor(color.getArgb(scheme)); };
  // Rebuilds a neutral role with chroma taken from tintedChroma or capped at cap; in dark schemes,
  // a given darkTone replaces the role's own tone.
  auto neutral = [&](const DynamicColor& color, double cap, std::optional<double> darkTone = std::nullopt) {
    const TonalPalette& p = color.palette(scheme);
    const double chroma = tintedChroma ? *tintedChroma : std::min(p.chroma(), cap);
    const double tone = dark && darkTone ? *darkTone : color.getTone(scheme);
    return opaqueColor(Hct::from(p.hue(), chroma, tone).argb());
  };

  ColorScheme out;
  out.brightness = brightness;
  // vivid and tinted take primary from the seed; soft and monochrome use the dynamic scheme's
  // role.
  if (style == ColorStyle::vivid || style == ColorStyle::tinted) {
    const Accent a = accent(seed, seedHct, dark);
    out.primary = a.primary;
    out.onPrimary = a.onPrimary;
  } else {
    out.primary = role(MDC::primary());
    out.onPrimary = role(MDC::onPrimary());
  }
  out.primaryContainer = Color(container.get(dark ? 30 : 90));
  out.onPrimaryContainer = Color(container.get(dark ? 90 : 30));
  out.primaryFixed = role(MDC::primaryFixed());
  out.primaryFixedDim = role(MDC::primaryFixedDim());
  out.onPrimaryFixed = role(MDC::onPrimaryFixed());
  out.onPrimaryFixedVariant = role(MDC::onPrimaryFixedVariant());
  out.secondary = role(MDC::secondary());
  out.onSecondary = role(MDC::onSecondary());
  out.secondaryContainer = role(MDC::secondaryContainer());
  out.onSecondaryContainer = role(MDC::onSecondaryContainer());
  out.secondaryFixed = role(MDC::secondaryFixed());
  out.secondaryFixedDim = role(MDC::secondaryFixedDim());
  out.onSecondaryFixed = role(MDC::onSecondaryFixed());
  out.onSecondaryFixedVariant = role(MDC::onSecondaryFixedVariant());
  out.tertiary = role(MDC::tertiary());
  out.onTertiary = role(MDC::onTertiary());
  out.tertiaryContainer = role(MDC::tertiaryContainer());
  out.onTertiaryContainer = role(MDC::onTertiaryContainer());
  out.tertiaryFixed = role(MDC::tertiaryFixed());
  out.tertiaryFixedDim = role(MDC::tertiaryFixedDim());
  out.onTertiaryFixed = role(MDC::onTertiaryFixed());
  out.onTertiaryFixedVariant = role(MDC::onTertiaryFixedVariant());
  out.error = role(MDC::error());
  out.onError = role(MDC::onError());
  out.errorContainer = role(MDC::errorContainer());
  out.onErrorContainer = role(MDC::onErrorContainer());
  // Surface chroma is capped at 3 in dark and 1.5 in light, and the other surfaces at 3; the three
  // upper containers get fixed dark tones of 15, 21 and 27.
  out.surface = neutral(MDC::surface(), dark ? 3.0 : 1.5);
  // Dark onSurface is tone 97 of its palette, ignoring the dynamic colour's own tone.
  out.onSurface = dark ? Color(MDC::onSurface().palette(scheme).get(97)) : role(MDC::onSurface());
  out.surfaceDim = neutral(MDC::surfaceDim(), 3.0);
  out.surfaceBright = neutral(MDC::surfaceBright(), dark ? 3.0 : 1.5);
  out.surfaceContainerLowest = neutral(MDC::surfaceContainerLowest(), 3.0);
  out.surfaceContainerLow = neutral(MDC::surfaceContainerLow(), 3.0);
  out.surfaceContainer = neutral(MDC::surfaceContainer(), 3.0, 15.0);
  out.surfaceContainerHigh = neutral(MDC::surfaceContainerHigh(), 3.0, 21.0);
  out.surfaceContainerHighest = neutral(MDC::surfaceContainerHighest(), 3.0, 27.0);
  out.onSurfaceVariant = role(MDC::onSurfaceVariant());
  out.outline = role(MDC::outline());
  out.outlineVariant = neutral(MDC::outlineVariant(), 4.0);
  out.shadow = role(MDC::shadow());
  out.scrim = role(MDC::scrim());
  out.inverseSurface = role(MDC::inverseSurface());
  out.onInverseSurface = role(MDC::inverseOnSurface());
  out.inversePrimary = role(MDC::inversePrimary());
  // Must come after primary is assigned above, since it copies the chosen primary.
  out.surfaceTint = out.primary;
  return out;
}

}  // namespace cadrel

// The kit's colour scheme: a brightness and 46 named colours, built from one
// seed colour in one of four styles, plus the success, warning and
// destructive colours that do not depend on the seed. Value type; schemes are
// built on the UI thread (the builder keeps its last dynamic scheme to share
// palettes between the light and dark scheme of one seed).
//
//   ColorScheme light = seededColorScheme(Brightness::light, Color(0xFF007AFF));
//   Color ok = light.success();
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "cadrel_ui/hct/color.h"

// The 46 colours in declared order; X(name) per colour.
#define CADREL_COLOR_SCHEME_COLORS(X)                                                                    \
  X(primary) X(onPrimary) X(primaryContainer) X(onPrimaryContainer) X(primaryFixed) X(primaryFixedDim)  \
  X(onPrimaryFixed) X(onPrimaryFixedVariant) X(secondary) X(onSecondary) X(secondaryContainer)          \
  X(onSecondaryContainer) X(secondaryFixed) X(secondaryFixedDim) X(onSecondaryFixed)                    \
  X(onSecondaryFixedVariant) X(tertiary) X(onTertiary) X(tertiaryContainer) X(onTertiaryContainer)      \
  X(tertiaryFixed) X(tertiaryFixedDim) X(onTertiaryFixed) X(onTertiaryFixedVariant) X(error)            \
  X(onError) X(errorContainer) X(onErrorContainer) X(surface) X(onSurface) X(surfaceDim)                \
  X(surfaceBright) X(surfaceContainerLowest) X(surfaceContainerLow) X(surfaceContainer)                 \
  X(surfaceContainerHigh) X(surfaceContainerHighest) X(onSurfaceVariant) X(outline) X(outlineVariant)   \
  X(shadow) X(scrim) X(inverseSurface) X(onInverseSurface) X(inversePrimary) X(surfaceTint)

namespace cadrel {

enum class Brightness { light, dark };

enum class ColorStyle { vivid, tinted, soft, monochrome };

// The stored name ("vivid", ...); toString gives "ColorStyle.vivid".
std::string_view name(ColorStyle style);
std::string toString(ColorStyle style);
std::optional<ColorStyle> colorStyleFromName(std::string_view name);

// New values for the eight surface colours of ColorScheme::copyWith.
struct SurfaceColors {
  Color surface;
  Color surfaceDim;
  Color surfaceBright;
  Color surfaceContainerLowest;
  Color surfaceContainerLow;
  Color surfaceContainer;
  Color surfaceContainerHigh;
  Color surfaceContainerHighest;
};

struct ColorScheme {
  Brightness brightness = Brightness::light;
#define CADREL_COLOR_FIELD(name) Color name;
  CADREL_COLOR_SCHEME_COLORS(CADREL_COLOR_FIELD)
#undef CADREL_COLOR_FIELD

  bool operator==(const ColorScheme&) const = default;
  std::size_t hash() const;

  // Every field copied but the eight surfaces.
  ColorScheme copyWith(const SurfaceColors& surfaces) const;

  // Fixed tones of fixed palettes, by brightness; not contrast-adjusted.
  Color success() const;
  Color onSuccess() const;
  Color successContainer() const;
  Color onSuccessContainer() const;
  Color warning() const;
  Color onWarning() const;
  Color warningContainer() const;
  Color onWarningContainer() const;
  Color destructive() const;
  // The barrier behind dialogs and sheets.
  Color alertScrim() const;
  // Dark schemes with the flag: the surface black and the containers shifted
  // down with it. Otherwise the scheme unchanged.
  ColorScheme toPureBlack(bool pureBlack) const;
};

ColorScheme seededColorScheme(Brightness brightness, Color seed, ColorStyle style = ColorStyle::vivid);

}  // namespace cadrel

template <>
struct std::hash<cadrel::ColorScheme> {
  std::size_t operator()(const cadrel::ColorScheme& scheme) const { return scheme.hash(); }
};

// The kit's 44 colour roles. Each is created on first use and lives for the
// process; roles refer to their backgrounds and partners only through
// functions of the scheme, so the cycles between them resolve at call time.
// UI thread only.
//
//   double t = MaterialDynamicColors::onSurface().getTone(scheme);
#pragma once

#include "cadrel_ui/hct/dynamic_color.h"
#include "cadrel_ui/hct/dynamic_scheme.h"

// The roles in the kit's order; X(name) per role.
#define CADREL_DYNAMIC_COLOR_ROLES(X)                                                                  \
  X(surface) X(surfaceDim) X(surfaceBright) X(surfaceContainerLowest) X(surfaceContainerLow)          \
  X(surfaceContainer) X(surfaceContainerHigh) X(surfaceContainerHighest) X(onSurface)                 \
  X(onSurfaceVariant) X(outline) X(outlineVariant) X(shadow) X(scrim) X(inverseSurface)               \
  X(inverseOnSurface) X(inversePrimary) X(primary) X(onPrimary) X(primaryContainer) X(primaryFixed)   \
  X(primaryFixedDim) X(onPrimaryFixed) X(onPrimaryFixedVariant) X(secondary) X(onSecondary)           \
  X(secondaryContainer) X(onSecondaryContainer) X(secondaryFixed) X(secondaryFixedDim)                \
  X(onSecondaryFixed) X(onSecondaryFixedVariant) X(tertiary) X(onTertiary) X(tertiaryContainer)       \
  X(onTertiaryContainer) X(tertiaryFixed) X(tertiaryFixedDim) X(onTertiaryFixed)                      \
  X(onTertiaryFixedVariant) X(error) X(onError) X(errorContainer) X(onErrorContainer)

namespace cadrel {

class MaterialDynamicColors {
 public:
  MaterialDynamicColors() = delete;

  // surfaceBright in dark schemes, surfaceDim in light ones.
  static const DynamicColor& highestSurface(const DynamicScheme& scheme);

#define CADREL_DECLARE_ROLE(name) static const DynamicColor& name();
  CADREL_DYNAMIC_COLOR_ROLES(CADREL_DECLARE_ROLE)
#undef CADREL_DECLARE_ROLE

  // The tone nearest `tone` in the given direction whose colour reaches the
  // wanted chroma, or where chroma stops growing.
  static double findDesiredChromaByTone(double hue, double chroma, double tone, bool byDecreasingTone);
};

}  // namespace cadrel

/*
 * Defines the Material colour roles. Each is a function-local static DynamicColor built on first
 * use by the CADREL_ROLE macro from a palette getter, a preferred-tone rule and options. The
 * helpers build those options: background marks a surface, on attaches a background role and a
 * contrast, onTwo adds a second background, and paired puts a role into a tone-delta pair against
 * the highest surface. Roles refer to one another through lambdas that call the static accessors,
 * so a role can name one defined later in the file. findDesiredChromaByTone steps through tones
 * until the solver reaches a wanted chroma.
 */
#include "cadrel_ui/hct/material_dynamic_colors.h"

#include <algorithm>
#include <cmath>

namespace cadrel {
namespace {

using MDC = MaterialDynamicColors;
using Options = DynamicColor::Options;

bool isMono(const DynamicScheme& s) { return s.variant() == Variant::monochrome; }
bool isContent(const DynamicScheme& s) { return s.variant() == Variant::content; }

// Shorthand palette getters, used as PaletteFn; each returns a reference into the scheme.
const TonalPalette& P(const DynamicScheme& s) { return s.primaryPalette(); }
const TonalPalette& S(const DynamicScheme& s) { return s.secondaryPalette(); }
const TonalPalette& T(const DynamicScheme& s) { return s.tertiaryPalette(); }
const TonalPalette& N(const DynamicScheme& s) { return s.neutralPalette(); }
const TonalPalette& NV(const DynamicScheme& s) { return s.neutralVariantPalette(); }
// The error palette is the one the scheme constructor builds at hue 25, chroma 84.
const TonalPalette& E(const DynamicScheme& s) { return s.errorPalette(); }

// Preferred tone chosen only by light or dark; for example, lightDark(98, 6) gives 98 in a light
// scheme.
DynamicColor::ToneFn lightDark(double light, double dark) {
  return [light, dark](const DynamicScheme& s) { return s.isDark() ? dark : light; };
}

DynamicColor::ToneFn fixed(double tone) {
  return [tone](const DynamicScheme&) { return tone; };
}

// Background for most foreground roles: surfaceBright (tone 24) in dark schemes and surfaceDim
// (tone 87) in light ones.
DynamicColor::RoleFn high() { return [](const DynamicScheme& s) -> const DynamicColor& { return MDC::highestSurface(s); }; }

// The accessor is a template argument, so the lambda captures nothing and looks the role up only
// when called.
template <const DynamicColor& (*Role)()>
DynamicColor::RoleFn role() {
  return [](const DynamicScheme&) -> const DynamicColor& { return Role(); };
}

// Options for a role that is itself a surface. With no background set, getTone returns its
// preferred tone unchanged.
Options background() {
  Options o;
  o.isBackground = true;
  return o;
}

// contrast is the ratio the role must reach against bg.
Options on(DynamicColor::RoleFn bg, double contrast, bool isBackground = false) {
  Options o;
  o.isBackground = isBackground;
  o.background = std::move(bg);
  o.contrast = contrast;
  return o;
}

// The role must reach contrast against both backgrounds, which sends it through the two-background
// branch of DynamicColor::getTone.
Options onTwo(DynamicColor::RoleFn bg, DynamicColor::RoleFn second, double contrast) {
  Options o = on(std::move(bg), contrast);
  o.secondBackground = std::move(second);
  return o;
}

template <const DynamicColor& (*A)(), const DynamicColor& (*B)()>
Options paired(double contrast, TonePolarity polarity, bool stayTogether) {
  Options o = on(high(), contrast, /*isBackground=*/true);
  o.toneDeltaPair = [polarity, stayTogether](const DynamicScheme&) {
    return ToneDeltaPair{&A(), &B(), 10.0, polarity, stayTogether};
  };
  return o;
}

}  // namespace

const DynamicColor& MaterialDynamicColors::highestSurface(const DynamicScheme& s) {
  return s.isDark() ? surfaceBright() : surfaceDim();
}

// The static in each accessor gives a role a stable address for the whole process. Pair resolution
// in DynamicColor compares that address with this.
#define CADREL_ROLE(name, ...)                          \
  const DynamicColor& MaterialDynamicColors::name() {   \
    static const DynamicColor color(__VA_ARGS__);        \
    return color;                                        \
  }

// Surface roles have no contrast rule, so their tones are used as listed.
CADREL_ROLE(surface, N, lightDark(98, 6), background())
CADREL_ROLE(surfaceDim, N, lightDark(87, 6), background())
CADREL_ROLE(surfaceBright, N, lightDark(98, 24), background())
CADREL_ROLE(surfaceContainerLowest, N, lightDark(100, 4), background())
CADREL_ROLE(surfaceContainerLow, N, lightDark(96, 10), background())
CADREL_ROLE(surfaceContainer, N, lightDark(94, 12), background())
CADREL_ROLE(surfaceContainerHigh, N, lightDark(92, 17), background())
CADREL_ROLE(surfaceContainerHighest, N, lightDark(90, 22), background())
CADREL_ROLE(onSurface, N, lightDark(10, 90), on(high(), 7))
CADREL_ROLE(onSurfaceVariant, NV, lightDark(30, 80), on(high(), 4.5))
CADREL_ROLE(outline, NV, lightDark(50, 60), on(high(), 3))
CADREL_ROLE(outlineVariant, NV, lightDark(80, 30), on(high(), 1))
CADREL_ROLE(shadow, N, fixed(0))
CADREL_ROLE(scrim, N, fixed(0))
CADREL_ROLE(inverseSurface, N, lightDark(20, 90))
CADREL_ROLE(inverseOnSurface, N, lightDark(95, 20), on(role<&MDC::inverseSurface>(), 7))
CADREL_ROLE(inversePrimary, P, lightDark(80, 40), on(role<&MDC::inverseSurface>(), 4.5))

CADREL_ROLE(primary, P,
            [](const DynamicScheme& s) {
              // Monochrome primary is black in light schemes and white in dark ones; other
              // variants start at 40 or 80. The pair with primaryContainer may then move it.
              if (isMono(s)) return s.isDark() ? 100.0 : 0.0;
              return s.isDark() ? 80.0 : 40.0;
            },
            (paired<&MDC::primaryContainer, &MDC::primary>(4.5, TonePolarity::nearer, false)))
CADREL_ROLE(onPrimary, P,
            [](const DynamicScheme& s) {
              // Start tone only; the role is then moved if needed to reach 7 against primary.
              if (isMono(s)) return s.isDark() ? 10.0 : 90.0;
              return s.isDark() ? 20.0 : 100.0;
            },
            on(role<&MDC::primary>(), 7))
CADREL_ROLE(primaryContainer, P,
            [](const DynamicScheme& s) {
              // The content variant uses the source colour's own tone.
              if (isContent(s)) return s.sourceColorHct().tone();
              if (isMono(s)) return s.isDark() ? 85.0 : 25.0;
              return s.isDark() ? 30.0 : 90.0;
            },
            (paired<&MDC::primaryContainer, &MDC::primary>(1, TonePolarity::nearer, false)))
CADREL_ROLE(primaryFixed, P, [](const DynamicScheme& s) { return isMono(s) ? 40.0 : 90.0; },
            (paired<&MDC::primaryFixed, &MDC::primaryFixedDim>(1, TonePolarity::lighter, true)))
CADREL_ROLE(primaryFixedDim, P, [](const DynamicScheme& s) { return isMono(s) ? 30.0 : 80.0; },
            (paired<&MDC::primaryFixed, &MDC::primaryFixedDim>(1, TonePolarity::lighter, true)))
CADREL_ROLE(onPrimaryFixed, P, [](const DynamicScheme& s) { return isMono(s) ? 100.0 : 10.0; },
            onTwo(role<&MDC::primaryFixedDim>(), role<&MDC::primaryFixed>(), 7))
CADREL_ROLE(onPrimaryFixedVariant, P, [](const DynamicScheme& s) { return isMono(s) ? 90.0 : 30.0; },
            onTwo(role<&MDC::primaryFixedDim>(), role<&MDC::primaryFixed>(), 4.5))

CADREL_ROLE(secondary, S, lightDark(40, 80),
            (paired<&MDC::secondaryContainer, &MDC::secondary>(4.5, TonePolarity::nearer, false)))
CADREL_ROLE(onSecondary, S,
            [](const DynamicScheme& s) {
              // Light schemes use 100 in every variant.
              if (!s.isDark()) return 100.0;
              return isMono(s) ? 10.0 : 20.0;
            },
            on(role<&MDC::secondary>(), 7))
CADREL_ROLE(secondaryContainer, S,
            [](const DynamicScheme& s) {
              const double initial = s.isDark() ? 30.0 : 90.0;
              if (isMono(s)) return s.isDark() ? 30.0 : 85.0;
              if (!isContent(s)) return initial;
              // For content, findDesiredChromaByTone starts at 90 (light) or 30 (dark). It steps
              // down in light schemes and up in dark ones toward the palette's chroma.
              return MDC::findDesiredChromaByTone(S(s).hue(), S(s).chroma(), initial, !s.isDark());
            },
            (paired<&MDC::secondaryContainer, &MDC::secondary>(1, TonePolarity::nearer, false)))
CADREL_ROLE(onSecondaryContainer, S,
            [](const DynamicScheme& s) {
              if (isMono(s)) return s.isDark() ? 90.0 : 10.0;
              if (!isContent(s)) return s.isDark() ? 90.0 : 30.0;
              // Content starts from the container's preferred tone, not its resolved one, and
              // takes the best 4.5 tone on it.
              return DynamicColor::foregroundTone(MDC::secondaryContainer().tone(s), 4.5);
            },
            on(role<&MDC::secondaryContainer>(), 4.5))
CADREL_ROLE(secondaryFixed, S, [](const DynamicScheme& s) { return isMono(s) ? 80.0 : 90.0; },
            (paired<&MDC::secondaryFixed, &MDC::secondaryFixedDim>(1, TonePolarity::lighter, true)))
CADREL_ROLE(secondaryFixedDim, S, [](const DynamicScheme& s) { return isMono(s) ? 70.0 : 80.0; },
            (paired<&MDC::secondaryFixed, &MDC::secondaryFixedDim>(1, TonePolarity::lighter, true)))
CADREL_ROLE(onSecondaryFixed, S, fixed(10),
            onTwo(role<&MDC::secondaryFixedDim>(), role<&MDC::secondaryFixed>(), 7))
CADREL_ROLE(onSecondaryFixedVariant, S, [](const DynamicScheme& s) { return isMono(s) ? 25.0 : 30.0; },
            onTwo(role<&MDC::secondaryFixedDim>(), role<&MDC::secondaryFixed>(), 4.5))

CADREL_ROLE(tertiary, T,
            [](const DynamicScheme& s) {
              // Monochrome uses 25 in light schemes and 90 in dark ones; other variants use 40 and
              // 80.
              if (isMono(s)) return s.isDark() ? 90.0 : 25.0;
              return s.isDark() ? 80.0 : 40.0;
            },
            (paired<&MDC::tertiaryContainer, &MDC::tertiary>(4.5, TonePolarity::nearer, false)))
CADREL_ROLE(onTertiary, T,
            [](const DynamicScheme& s) {
              // Start tone only; contrast against tertiary may move it to reach 7.
              if (isMono(s)) return s.isDark() ? 10.0 : 90.0;
              return s.isDark() ? 20.0 : 100.0;
            },
            on(role<&MDC::tertiary>(), 7))
CADREL_ROLE(tertiaryContainer, T,
            [](const DynamicScheme& s) {
              // 49 and 60 are the tones pair resolution moves a nearer tone to from the 50..60
              // band, so these start outside it.
              if (isMono(s)) return s.isDark() ? 60.0 : 49.0;
              if (!isContent(s)) return s.isDark() ? 30.0 : 90.0;
              // Content takes the tertiary palette at the source tone. fixIfDisliked raises it to
              // 70 when it falls in the disliked yellow-green range.
              return fixIfDisliked(T(s).getHct(s.sourceColorHct().tone())).tone();
            },
            (paired<&MDC::tertiaryContainer, &MDC::tertiary>(1, TonePolarity::nearer, false)))
CADREL_ROLE(onTertiaryContainer, T,
            [](const DynamicScheme& s) {
              // Monochrome uses white in light schemes and black in dark ones.
              if (isMono(s)) return s.isDark() ? 0.0 : 100.0;
              if (!isContent(s)) return s.isDark() ? 90.0 : 30.0;
              // As for onSecondaryContainer: the best 4.5 tone on the container's preferred tone.
              return DynamicColor::foregroundTone(MDC::tertiaryContainer().tone(s), 4.5);
            },
            on(role<&MDC::tertiaryContainer>(), 4.5))
CADREL_ROLE(tertiaryFixed, T, [](const DynamicScheme& s) { return isMono(s) ? 40.0 : 90.0; },
            (paired<&MDC::tertiaryFixed, &MDC::tertiaryFixedDim>(1, TonePolarity::lighter, true)))
CADREL_ROLE(tertiaryFixedDim, T, [](const DynamicScheme& s) { return isMono(s) ? 30.0 : 80.0; },
            (paired<&MDC::tertiaryFixed, &MDC::tertiaryFixedDim>(1, TonePolarity::lighter, true)))
CADREL_ROLE(onTertiaryFixed, T, [](const DynamicScheme& s) { return isMono(s) ? 100.0 : 10.0; },
            onTwo(role<&MDC::tertiaryFixedDim>(), role<&MDC::tertiaryFixed>(), 7))
CADREL_ROLE(onTertiaryFixedVariant, T, [](const DynamicScheme& s) { return isMono(s) ? 90.0 : 30.0; },
            onTwo(role<&MDC::tertiaryFixedDim>(), role<&MDC::tertiaryFixed>(), 4.5))

CADREL_ROLE(error, E, lightDark(40, 80),
            (paired<&MDC::errorContainer, &MDC::error>(4.5, TonePolarity::nearer, false)))
CADREL_ROLE(onError, E, lightDark(100, 20), on(role<&MDC::error>(), 7))
CADREL_ROLE(errorContainer, E, lightDark(90, 30),
            (paired<&MDC::errorContainer, &MDC::error>(1, TonePolarity::nearer, false)))
CADREL_ROLE(onErrorContainer, E,
            [](const DynamicScheme& s) {
              // Dark schemes use 90 in every variant. Light schemes use 10 for monochrome and 30
              // otherwise.
              if (s.isDark()) return 90.0;
              return isMono(s) ? 10.0 : 30.0;
            },
            on(role<&MDC::errorContainer>(), 4.5))

#undef CADREL_ROLE

double MaterialDynamicColors::findDesiredChromaByTone(double hue, double chroma, double tone,
                                                      bool byDecreasingTone) {
  double answer = tone;
  Hct closest = Hct::from(hue, chroma, tone);
  // If the solver already reaches the wanted chroma at the starting tone, that tone is returned.
  if (closest.chroma() >= chroma) return answer;
  // peak is the highest chroma seen so far; the search stops as soon as chroma falls below it.
  double peak = closest.chroma();
  // Moves one tone at a time, down when byDecreasingTone is set and up otherwise. It stops when
  // chroma falls below peak or comes within 0.4 of the target. closest ends the loop only once it
  // reaches the target chroma, and the tone returned is the last one tried.
  while (closest.chroma() < chroma) {
    answer += byDecreasingTone ? -1.0 : 1.0;
    const Hct candidate = Hct::from(hue, chroma, answer);
    if (peak > candidate.chroma()) break;
    if (std::abs(candidate.chroma() - chroma) < 0.4) break;
    if (std::abs(candidate.chroma() - chroma) < std::abs(closest.chroma() - chroma)) closest = candidate;
    peak = std::max(peak, candidate.chroma());
  }
  return answer;
}

}  // namespace cadrel

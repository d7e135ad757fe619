/*
 * Checks how DynamicScheme chooses palettes for each variant, and how the MaterialDynamicColors
 * roles resolve against those schemes: preferred tones, contrast with their backgrounds, the
 * foreground-tone search, each role's scheme cache and the chroma search for secondaryContainer.
 * Expected colours are rebuilt from Hct with the hue, chroma and tone a role should use, and tones
 * are compared exactly where the preferred tone needs no adjustment. allRoles walks every role in
 * CADREL_DYNAMIC_COLOR_ROLES, so a role added to that list joins the monochrome check
 * automatically.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cadrel_ui/hct/color_utils.h"
#include "cadrel_ui/hct/contrast.h"
#include "cadrel_ui/hct/dynamic_color.h"
#include "cadrel_ui/hct/dynamic_scheme.h"
#include "cadrel_ui/hct/material_dynamic_colors.h"

namespace cadrel {
namespace {

using MDC = MaterialDynamicColors;

// Grey on a raw ARGB value means three exactly equal channel bytes; alpha is ignored.
bool isGrey(std::uint32_t argb) {
  return ColorUtils::redFromArgb(argb) == ColorUtils::greenFromArgb(argb) &&
         ColorUtils::greenFromArgb(argb) == ColorUtils::blueFromArgb(argb);
}

// Holds the reference returned by a role accessor, so no DynamicColor is copied.
struct Role {
  const char* name;
  const DynamicColor& color;
};

// One Role per entry of CADREL_DYNAMIC_COLOR_ROLES, in the header's order.
std::vector<Role> allRoles() {
  return {
#define CADREL_ROLE_ENTRY(n) Role{#n, MDC::n()},
      CADREL_DYNAMIC_COLOR_ROLES(CADREL_ROLE_ENTRY)
#undef CADREL_ROLE_ENTRY
  };
}

// tonalSpot fixes primary at chroma 36, secondary at 16, tertiary at hue plus 60 with chroma 24,
// and the neutrals at 6 and 8. Monochrome sets every chroma to 0. Both give the error palette hue
// 25 and chroma 84.
TEST(DynamicSchemeTest, VariantsChooseTheirPalettes) {
  const Hct source = Hct::fromInt(0xFF6750A4);
  const double h = source.hue();
  const double c = source.chroma();
  struct Case {
    const char* name;
    DynamicScheme scheme;
    double primaryChroma, secondaryChroma, tertiaryHue, tertiaryChroma, neutralChroma, neutralVariantChroma;
  };
  const Case cases[] = {
      {"monochrome", DynamicScheme::monochrome(source, false), 0, 0, h, 0, 0, 0},
      {"tonalSpot", DynamicScheme::tonalSpot(source, false), 36, 16, sanitizeDegrees(h + 60), 24, 6, 8},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_DOUBLE_EQ(k.scheme.primaryPalette().hue(), h);
    EXPECT_DOUBLE_EQ(k.scheme.primaryPalette().chroma(), k.primaryChroma);
    EXPECT_DOUBLE_EQ(k.scheme.secondaryPalette().chroma(), k.secondaryChroma);
    EXPECT_DOUBLE_EQ(k.scheme.tertiaryPalette().hue(), k.tertiaryHue);
    EXPECT_DOUBLE_EQ(k.scheme.tertiaryPalette().chroma(), k.tertiaryChroma);
    EXPECT_DOUBLE_EQ(k.scheme.neutralPalette().chroma(), k.neutralChroma);
    EXPECT_DOUBLE_EQ(k.scheme.neutralVariantPalette().chroma(), k.neutralVariantChroma);
    EXPECT_DOUBLE_EQ(k.scheme.errorPalette().hue(), 25.0);
    EXPECT_DOUBLE_EQ(k.scheme.errorPalette().chroma(), 84.0);
  }

  // A content scheme keeps the source chroma for primary. Secondary takes max(c - 32, c / 2), the
  // neutral c / 8, and the neutral variant c / 8 + 4. Worked: c = 48 gives 24, 6 and 10.
  const DynamicScheme content = DynamicScheme::content(source, true);
  EXPECT_EQ(content.variant(), Variant::content);
  EXPECT_EQ(content.sourceColorArgb(), 0xFF6750A4u);
  EXPECT_DOUBLE_EQ(content.primaryPalette().chroma(), c);
  EXPECT_DOUBLE_EQ(content.secondaryPalette().chroma(), std::max(c - 32.0, c * 0.5));
  EXPECT_DOUBLE_EQ(content.neutralPalette().chroma(), c / 8.0);
  EXPECT_DOUBLE_EQ(content.neutralVariantPalette().chroma(), c / 8.0 + 4.0);
  // The analogue is taken at the source's chroma and tone, a step away in hue.
  EXPECT_GT(std::abs(content.tertiaryPalette().hue() - h), 5.0);
  // The tertiary hue does not depend on dark.
  EXPECT_EQ(content.tertiaryPalette().hue(), DynamicScheme::content(source, false).tertiaryPalette().hue());
}

// == compares identity, not content. Two schemes built from the same arguments differ, while a
// copy equals its source.
TEST(DynamicSchemeTest, EqualityIsIdentity) {
  const Hct source = Hct::fromInt(0xFF336699);
  const DynamicScheme a = DynamicScheme::tonalSpot(source, false);
  const DynamicScheme b = DynamicScheme::tonalSpot(source, false);
  const DynamicScheme copy = a;
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a == copy);
  EXPECT_EQ(toString(Variant::tonalSpot), "Variant.tonalSpot");
  EXPECT_EQ(toString(TonePolarity::lighter), "TonePolarity.lighter");
}

// Hue about 100, chroma 40 and tone 40 is lifted to tone 70. Moving the hue to 80, the chroma to
// 10 or the tone to 70 leaves the colour exactly as it was.
TEST(DynamicSchemeTest, FixIfDislikedLiftsBileColoursOnly) {
  const Hct bile = Hct::from(100.0, 40.0, 40.0);
  ASSERT_NEAR(bile.hue(), 100.0, 1.0);
  const Hct fixed = fixIfDisliked(bile);
  EXPECT_NEAR(fixed.tone(), 70.0, 0.5);
  for (const Hct& liked : {Hct::from(80.0, 40.0, 40.0), Hct::from(100.0, 10.0, 40.0), Hct::from(100.0, 40.0, 70.0)}) {
    EXPECT_EQ(fixIfDisliked(liked).argb(), liked.argb());
  }
}

// Monochrome roles must be grey unless their name contains "rror". Primary is black in light and
// white in dark, with onPrimary at tone 90 and 10 respectively.
TEST(DynamicColorTest, MonochromeIsGreyButForTheErrorRoles) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const DynamicScheme s = DynamicScheme::monochrome(Hct::fromInt(0xFF0061A4), dark);
    for (const auto& role : allRoles()) {
      SCOPED_TRACE(role.name);
      const std::string name = role.name;
      // onError sits at tone 100 in light schemes, which is white whatever the palette.
      if (name == "onError") continue;
      const bool errorRole = name.find("rror") != std::string::npos;
      EXPECT_EQ(isGrey(role.color.getArgb(s)), !errorRole);
    }
    EXPECT_EQ(MDC::primary().getArgb(s), dark ? 0xFFFFFFFFu : 0xFF000000u);
    EXPECT_DOUBLE_EQ(MDC::onPrimary().getTone(s), dark ? 10.0 : 90.0);
  }
}

TEST(DynamicColorTest, ContainerInTheMiddleBandMovesOutOfIt) {
  // A content source of tone 55: the container prefers 55, which lies in 50..59.
  const Hct source = Hct::from(250.0, 40.0, 55.0);
  ASSERT_GE(source.tone(), 50.0);
  ASSERT_LT(source.tone(), 60.0);
  const DynamicScheme s = DynamicScheme::content(source, false);
  // The preferred 55 lies in the 50..59 band, so the container moves to 49, and primary keeps its
  // distance of 10 below, at 39.
  EXPECT_DOUBLE_EQ(MDC::primaryContainer().getTone(s), 49.0);
  EXPECT_DOUBLE_EQ(MDC::primary().getTone(s), 39.0);
}

// For five seeds, both brightnesses and three variants, each foreground must reach its ratio
// against its background wherever black or white could.
TEST(DynamicColorTest, RolesReachTheirContrast) {
  struct Pairing {
    const char* name;
    const DynamicColor& fg;
    const DynamicColor& bg;
    double ratio;
  };
  for (std::uint32_t seed : {0xFF6750A4u, 0xFF007AFFu, 0xFFFFCC00u, 0xFF4CAF50u, 0xFF808080u}) {
    for (bool dark : {false, true}) {
      const Hct source = Hct::fromInt(seed);
      for (const DynamicScheme& s : {DynamicScheme::tonalSpot(source, dark), DynamicScheme::content(source, dark),
                                     DynamicScheme::monochrome(source, dark)}) {
        SCOPED_TRACE(::testing::Message() << std::hex << seed << (dark ? " dark " : " light ") << toString(s.variant()));
        // highestSurface is the background for roles drawn directly on surfaces.
        const DynamicColor& high = MDC::highestSurface(s);
        const Pairing pairings[] = {
            {"onSurface", MDC::onSurface(), high, 7},
            {"onSurfaceVariant", MDC::onSurfaceVariant(), high, 4.5},
            {"outline", MDC::outline(), high, 3},
            {"primary", MDC::primary(), high, 4.5},
            {"onPrimary", MDC::onPrimary(), MDC::primary(), 7},
            {"secondary", MDC::secondary(), high, 4.5},
            {"onSecondary", MDC::onSecondary(), MDC::secondary(), 7},
            {"onSecondaryContainer", MDC::onSecondaryContainer(), MDC::secondaryContainer(), 4.5},
            {"onTertiary", MDC::onTertiary(), MDC::tertiary(), 7},
            {"onTertiaryContainer", MDC::onTertiaryContainer(), MDC::tertiaryContainer(), 4.5},
            {"onError", MDC::onError(), MDC::error(), 7},
            {"onErrorContainer", MDC::onErrorContainer(), MDC::errorContainer(), 4.5},
            {"inverseOnSurface", MDC::inverseOnSurface(), MDC::inverseSurface(), 7},
            {"onPrimaryFixed", MDC::onPrimaryFixed(), MDC::primaryFixed(), 7},
        };
        for (const auto& p : pairings) {
          SCOPED_TRACE(p.name);
          const double bg = p.bg.getTone(s);
          const bool reachable =
              Contrast::ratioOfTones(bg, 0) >= p.ratio || Contrast::ratioOfTones(bg, 100) >= p.ratio;
          if (!reachable) continue;
          // Tones come back with up to 0.4 of slack from the lighter and darker searches.
          EXPECT_GE(Contrast::ratioOfTones(p.fg.getTone(s), p.bg.getTone(s)), p.ratio - 0.05);
        }
        // The container and its accent keep their distance of 10.
        EXPECT_GE(std::abs(MDC::primary().getTone(s) - MDC::primaryContainer().getTone(s)), 10.0 - 1e-9);
        EXPECT_GE(std::abs(MDC::error().getTone(s) - MDC::errorContainer().getTone(s)), 10.0 - 1e-9);
        // Lighter pairs: the fixed role is the lighter one.
        EXPECT_GT(MDC::primaryFixed().getTone(s), MDC::primaryFixedDim().getTone(s));
      }
    }
  }
}

// Every listed preferred tone already meets its contrast, so getTone returns the table's tone
// exactly and the ARGB equals Hct::from at that hue, chroma and tone.
TEST(DynamicColorTest, TonalSpotRolesFollowTheTable) {
  const Hct source = Hct::fromInt(0xFF6750A4);
  const double h = source.hue();
  struct Case {
    const char* name;
    const DynamicColor& role;
    bool dark;
    double hue, chroma, tone;
  };
  // Worked by hand: each of these preferred tones already meets its contrast.
  const Case cases[] = {
      {"primary light", MDC::primary(), false, h, 36, 40},
      {"primary dark", MDC::primary(), true, h, 36, 80},
      {"onPrimary light", MDC::onPrimary(), false, h, 36, 100},
      {"primaryContainer light", MDC::primaryContainer(), false, h, 36, 90},
      {"secondaryContainer dark", MDC::secondaryContainer(), true, h, 16, 30},
      {"tertiary light", MDC::tertiary(), false, sanitizeDegrees(h + 60), 24, 40},
      {"surface light", MDC::surface(), false, h, 6, 98},
      {"surfaceContainerHighest dark", MDC::surfaceContainerHighest(), true, h, 6, 22},
      {"onSurface dark", MDC::onSurface(), true, h, 6, 90},
      {"outlineVariant light", MDC::outlineVariant(), false, h, 8, 80},
      {"error light", MDC::error(), false, 25, 84, 40},
      {"errorContainer dark", MDC::errorContainer(), true, 25, 84, 30},
      {"inversePrimary light", MDC::inversePrimary(), false, h, 36, 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DynamicScheme s = DynamicScheme::tonalSpot(source, c.dark);
    EXPECT_DOUBLE_EQ(c.role.getTone(s), c.tone);
    EXPECT_EQ(c.role.getArgb(s), Hct::from(c.hue, c.chroma, c.tone).argb());
  }
}

// The background tone is rounded before the direction is chosen: 59.4 rounds to 59 and still
// prefers a light foreground, while 59.5 rounds to 60 and does not.
TEST(DynamicColorTest, ForegroundToneRoundsBeforeChoosingADirection) {
  EXPECT_TRUE(DynamicColor::tonePrefersLightForeground(59.4));
  EXPECT_FALSE(DynamicColor::tonePrefersLightForeground(59.5));
  // On 59.5 the search goes darker, as on a light background.
  EXPECT_LT(DynamicColor::foregroundTone(59.5, 3.0), 59.5);
  EXPECT_GT(DynamicColor::foregroundTone(59.4, 3.0), 59.4);
  // Nothing reaches 21:1 from the middle. On 50 black gives 4.68 and white 4.48,
  // so black wins; on 49.5 they differ by less than 0.1 and the light side is kept.
  EXPECT_EQ(DynamicColor::foregroundTone(50, 21), 0.0);
  EXPECT_EQ(DynamicColor::foregroundTone(49.5, 21), 100.0);
}

// A role caches results for at most five schemes, keyed by identity. Looking up a cached scheme
// again adds no entry, while a sixth distinct scheme clears the cache and stores only itself.
TEST(DynamicColorTest, CacheHoldsAtMostFiveSchemes) {
  const DynamicColor role([](const DynamicScheme& s) -> const TonalPalette& { return s.primaryPalette(); },
                          [](const DynamicScheme&) { return 50.0; });
  const Hct source = Hct::fromInt(0xFF123456);
  std::vector<DynamicScheme> schemes;
  // All six schemes come from the same arguments but differ by identity, so each takes its own
  // cache slot.
  for (int i = 0; i < 6; ++i) schemes.push_back(DynamicScheme::tonalSpot(source, false));
  for (int i = 0; i < 5; ++i) role.getHct(schemes[i]);
  EXPECT_EQ(role.cachedSchemes(), 5u);
  role.getHct(schemes[0]);
  EXPECT_EQ(role.cachedSchemes(), 5u);
  role.getHct(schemes[5]);
  EXPECT_EQ(role.cachedSchemes(), 1u);
}

// In content schemes, secondaryContainer's tone is the findDesiredChromaByTone result starting
// from 90 in light and 30 in dark, and it is always a whole number.
TEST(DynamicColorTest, SecondaryContainerSeeksChromaInContentSchemes) {
  const Hct source = Hct::fromInt(0xFF007AFF);
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    const DynamicScheme s = DynamicScheme::content(source, dark);
    const TonalPalette& p = s.secondaryPalette();
    const double t = MDC::secondaryContainer().tone(s);
    EXPECT_EQ(t, MDC::findDesiredChromaByTone(p.hue(), p.chroma(), dark ? 30 : 90, !dark));
    // Light schemes walk down from 90, dark ones up from 30.
    if (dark) {
      EXPECT_GE(t, 30.0);
    } else {
      EXPECT_LE(t, 90.0);
    }
    EXPECT_EQ(t, std::round(t));
  }
  // A chroma the start tone already has stops at once.
  const double reachable = Hct::from(250, 2, 90).chroma();
  EXPECT_EQ(MDC::findDesiredChromaByTone(250, reachable, 90, true), 90.0);
}

}  // namespace
}  // namespace cadrel

/*
 * Checks seededColorScheme and the ColorScheme and Color helpers built on it: where each
 * ColorStyle places primary and the neutral surfaces, which fields keep the seed's alpha, how
 * success and warning come from fixed palettes, and how pure black shifts dark surfaces. Most
 * expectations are rebuilt from Hct or TonalPalette with the hue, chroma and tone the code is
 * expected to use, then compared as whole ARGB values, so a single step of rounding in the scheme
 * code fails a test. One test reads internal::lastSeededDynamicScheme after each call, so the
 * calls there must stay in their order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cadrel_ui/hct/color.h"
#include "cadrel_ui/hct/color_scheme.h"
#include "cadrel_ui/hct/dynamic_scheme.h"
#include "cadrel_ui/hct/hct.h"
#include "cadrel_ui/hct/internal/last_scheme.h"
#include "cadrel_ui/hct/tonal_palette.h"

namespace cadrel {
namespace {

// Pairs a field's name with its colour so the loops below can name the failing field through
// SCOPED_TRACE.
struct Field {
  std::string name;
  Color color;
};

// Expands CADREL_COLOR_SCHEME_COLORS into one Field per colour field, in the macro's order, so a
// field added to the macro is checked by every loop over fieldsOf without further edits.
std::vector<Field> fieldsOf(const ColorScheme& s) {
  return {
#define CADREL_FIELD_ENTRY(n) Field{#n, s.n},
      CADREL_COLOR_SCHEME_COLORS(CADREL_FIELD_ENTRY)
#undef CADREL_FIELD_ENTRY
  };
}

// Grey means the red, green and blue bytes are exactly equal; alpha is ignored, and a difference
// of one in any channel makes the colour count as coloured.
bool isGrey(Color c) { return c.red() == c.green() && c.green() == c.blue(); }

// A seed of tone about 53 fits the vivid band. The light scheme keeps it unchanged as primary and
// surfaceTint. The dark scheme keeps its hue and chroma but raises the tone by 3, to about 56.
TEST(SeededColorSchemeTest, VividKeepsTheSeedWhenItsToneFits) {
  const Color seed(0xFF007AFF);
  const Hct seedHct = Hct::fromInt(seed.argb());
  // Guards the premise: if the tone conversion drifted, the rest would no longer test a seed whose
  // tone fits.
  ASSERT_NEAR(seedHct.tone(), 53.1, 0.1);

  const ColorScheme light = seededColorScheme(Brightness::light, seed);
  EXPECT_EQ(light.primary, seed);
  EXPECT_EQ(light.onPrimary, Color(0xFFFFFFFF));
  EXPECT_EQ(light.surfaceTint, seed);

  const ColorScheme dark = seededColorScheme(Brightness::dark, seed);
  EXPECT_EQ(dark.primary, Color(Hct::from(seedHct.hue(), seedHct.chroma(), seedHct.tone() + 3).argb()));
  EXPECT_NEAR(dark.primary.tone(), 56.1, 0.5);
  EXPECT_EQ(dark.onPrimary, Color(0xFFFFFFFF));
}

// A seed at tone about 84 lies above the band. Light primary is rebuilt at tone 60 and dark
// primary at 75. Dark onPrimary then takes tone 10 of the seed's own palette, not white.
TEST(SeededColorSchemeTest, VividMovesABrightSeedIntoTheToneBand) {
  const Color seed(0xFFFFCC00);
  const Hct seedHct = Hct::fromInt(seed.argb());
  ASSERT_NEAR(seedHct.tone(), 84, 1);

  const ColorScheme light = seededColorScheme(Brightness::light, seed);
  EXPECT_EQ(light.primary, Color(Hct::from(seedHct.hue(), seedHct.chroma(), 60).argb()));
  EXPECT_EQ(light.onPrimary, Color(0xFFFFFFFF));

  const ColorScheme dark = seededColorScheme(Brightness::dark, seed);
  EXPECT_EQ(dark.primary, Color(Hct::from(seedHct.hue(), seedHct.chroma(), 75).argb()));
  EXPECT_EQ(dark.onPrimary, Color(TonalPalette(seedHct.hue(), seedHct.chroma()).get(10)));
}

// Under the tinted style, a seed with alpha 0x80 survives only in primary and surfaceTint, which
// equal the seed. Every other field must be opaque.
TEST(SeededColorSchemeTest, OnlyTheUnchangedSeedCarriesItsAlpha) {
  const Color seed(0x80007AFF);
  const ColorScheme light = seededColorScheme(Brightness::light, seed, ColorStyle::tinted);
  EXPECT_EQ(light.primary, seed);
  EXPECT_EQ(light.surfaceTint, seed);
  for (const auto& f : fieldsOf(light)) {
    if (f.name == "primary" || f.name == "surfaceTint") continue;
    SCOPED_TRACE(f.name);
    EXPECT_TRUE(f.color.isOpaque());
  }
  // Alpha takes no part in the colour science.
  EXPECT_EQ(light.secondary, seededColorScheme(Brightness::light, seed.opaque(), ColorStyle::tinted).secondary);
}

// Monochrome makes primary black in light and white in dark. Every field whose name contains
// "rror" must stay coloured, and the rest must be grey; matching on "rror" catches both error and
// Error. The fixed success, warning and destructive colours stay coloured as well.
TEST(SeededColorSchemeTest, MonochromeIsGreyButForErrors) {
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    SCOPED_TRACE(b == Brightness::dark ? "dark" : "light");
    const ColorScheme s = seededColorScheme(b, Color(0xFF007AFF), ColorStyle::monochrome);
    EXPECT_EQ(s.primary, Color(b == Brightness::dark ? 0xFFFFFFFF : 0xFF000000));
    for (const auto& f : fieldsOf(s)) {
      SCOPED_TRACE(f.name);
      // onError is white in light schemes (tone 100), grey whatever its palette.
      if (f.name == "onError") continue;
      // Compares two booleans: a field must be grey exactly when its name has no "rror" in it.
      EXPECT_EQ(isGrey(f.color), f.name.find("rror") == std::string::npos);
    }
    EXPECT_FALSE(isGrey(s.success()));
    EXPECT_FALSE(isGrey(s.warning()));
    EXPECT_FALSE(isGrey(s.destructive()));
  }
}

TEST(SeededColorSchemeTest, TintedGreySeedGivesGreySurfaces) {
  // Black is the grey of chroma 0; mid greys keep a trace of chroma under partial adaptation.
  ASSERT_EQ(Hct::fromInt(0xFF000000).chroma(), 0.0);
  // With a chroma-0 seed, the tinted neutral palettes carry no chroma, so each surface and
  // outlineVariant must round to an exact grey.
  const ColorScheme s = seededColorScheme(Brightness::light, Color(0xFF000000), ColorStyle::tinted);
  for (Color c : {s.surface, s.surfaceDim, s.surfaceBright, s.surfaceContainerLowest, s.surfaceContainerLow,
                  s.surfaceContainer, s.surfaceContainerHigh, s.surfaceContainerHighest, s.outlineVariant}) {
    EXPECT_TRUE(isGrey(c)) << std::hex << c.argb();
  }
}

// Neutral surfaces are checked against Hct colours at the content scheme's neutral hue with each
// style's chroma. Vivid caps the neutral chroma at 1.5 for the light surface and at 3 for the
// other surfaces, and caps outlineVariant at 4 of the neutral-variant chroma. Tinted uses a sixth
// of the seed's chroma, at most 10.
TEST(SeededColorSchemeTest, NeutralsFollowTheirCapsAndTones) {
  const Color seed(0xFF6750A4);
  const Hct seedHct = Hct::fromInt(seed.argb());
  // A light content scheme of the same seed supplies the neutral hue and the uncapped chromas that
  // the expected values start from.
  const DynamicScheme light = DynamicScheme::content(seedHct, false);
  const double h = light.neutralPalette().hue();
  const double n = light.neutralPalette().chroma();
  const double nv = light.neutralVariantPalette().chroma();
  // Worked: a seed chroma of 48 gives 8, and any seed chroma of 60 or more gives the cap of 10.
  const double tinted = std::min(seedHct.chroma() / 6, 10.0);
  struct Case {
    const char* name;
    Brightness brightness;
    ColorStyle style;
    std::function<Color(const ColorScheme&)> field;
    double chroma, tone;
  };
  const Case cases[] = {
      {"vivid light surface", Brightness::light, ColorStyle::vivid, &ColorScheme::surface, std::min(n, 1.5), 98},
      {"vivid dark surface", Brightness::dark, ColorStyle::vivid, &ColorScheme::surface, std::min(n, 3.0), 6},
      {"vivid light container", Brightness::light, ColorStyle::vivid, &ColorScheme::surfaceContainer,
       std::min(n, 3.0), 94},
      {"vivid light container high", Brightness::light, ColorStyle::vivid, &ColorScheme::surfaceContainerHigh,
       std::min(n, 3.0), 92},
      {"vivid light container highest", Brightness::light, ColorStyle::vivid,
       &ColorScheme::surfaceContainerHighest, std::min(n, 3.0), 90},
      {"vivid dark container", Brightness::dark, ColorStyle::vivid, &ColorScheme::surfaceContainer,
       std::min(n, 3.0), 15},
      {"vivid dark container high", Brightness::dark, ColorStyle::vivid, &ColorScheme::surfaceContainerHigh,
       std::min(n, 3.0), 21},
      {"vivid dark container highest", Brightness::dark, ColorStyle::vivid, &ColorScheme::surfaceContainerHighest,
       std::min(n, 3.0), 27},
      {"vivid light outline variant", Brightness::light, ColorStyle::vivid, &ColorScheme::outlineVariant,
       std::min(nv, 4.0), 80},
      {"tinted light surface", Brightness::light, ColorStyle::tinted, &ColorScheme::surface, tinted, 98},
      {"tinted dark container highest", Brightness::dark, ColorStyle::tinted,
       &ColorScheme::surfaceContainerHighest, tinted, 27},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ColorScheme s = seededColorScheme(c.brightness, seed, c.style);
    // The whole ARGB must match, so each case's chroma and tone must be exactly the inputs the
    // scheme code uses.
    EXPECT_EQ(c.field(s), Color(Hct::from(h, c.chroma, c.tone).argb()));
  }
  const ColorScheme dark = seededColorScheme(Brightness::dark, seed);
  // Dark onSurface sits at tone 97 of the neutral palette.
  EXPECT_EQ(dark.onSurface, Color(light.neutralPalette().get(97)));
}

// The soft style ignores the seed's chroma and uses fixed chromas. Primary is chroma 36 and
// secondary chroma 16, both at tone 40 in light. The containers come from the chroma-36 palette at
// tones 90 and 30, and shadow and scrim are black.
TEST(SeededColorSchemeTest, SoftTakesItsAccentFromTheRoles) {
  const Color seed(0xFF6750A4);
  const Hct seedHct = Hct::fromInt(seed.argb());
  const ColorScheme s = seededColorScheme(Brightness::light, seed, ColorStyle::soft);
  EXPECT_EQ(s.primary, Color(Hct::from(seedHct.hue(), 36, 40).argb()));
  EXPECT_EQ(s.onPrimary, Color(0xFFFFFFFF));
  EXPECT_EQ(s.primaryContainer, Color(TonalPalette(seedHct.hue(), 36).get(90)));
  EXPECT_EQ(s.onPrimaryContainer, Color(TonalPalette(seedHct.hue(), 36).get(30)));
  EXPECT_EQ(s.secondary, Color(Hct::from(seedHct.hue(), 16, 40).argb()));
  EXPECT_EQ(s.shadow, Color(0xFF000000));
  EXPECT_EQ(s.scrim, Color(0xFF000000));
  EXPECT_EQ(s.surfaceTint, s.primary);

  // A vivid seed's container palette is capped at chroma 48.
  const Hct vividHct = Hct::fromInt(0xFF007AFF);
  // The cap only shows if the seed's chroma exceeds 48, so this assertion keeps the check below
  // meaningful.
  ASSERT_GT(vividHct.chroma(), 48);
  const ColorScheme v = seededColorScheme(Brightness::dark, Color(0xFF007AFF));
  // In the default style, dark primaryContainer is tone 30 of the seed hue at the capped chroma
  // 48.
  EXPECT_EQ(v.primaryContainer, Color(TonalPalette(vividHct.hue(), 48).get(30)));
}

// Light and dark schemes of one seed, built back to back, must share palette objects, which are
// compared by pointer. A different seed in between makes the next build use new palettes. A soft
// call records a tonalSpot scheme, not a content one.
TEST(SeededColorSchemeTest, LightAndDarkOfOneSeedSharePalettes) {
  const Color seed(0xFF00897B);
  seededColorScheme(Brightness::light, seed);
  // lastSeededDynamicScheme reports the scheme behind the latest seededColorScheme call, so each
  // read must come directly after its call.
  const auto first = internal::lastSeededDynamicScheme();
  seededColorScheme(Brightness::dark, seed);
  const auto second = internal::lastSeededDynamicScheme();
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(second->isDark());
  EXPECT_EQ(first->tertiaryPalettePtr(), second->tertiaryPalettePtr());
  EXPECT_EQ(first->neutralPalettePtr(), second->neutralPalettePtr());

  seededColorScheme(Brightness::light, Color(0xFFE91E63));
  seededColorScheme(Brightness::light, seed);
  const auto third = internal::lastSeededDynamicScheme();
  // After a call with a different seed, the same seed no longer gets the palettes it was given
  // before.
  EXPECT_NE(third->tertiaryPalettePtr(), second->tertiaryPalettePtr());

  // Another style of the same seed does not reuse a content scheme's palettes.
  seededColorScheme(Brightness::light, seed, ColorStyle::soft);
  EXPECT_EQ(internal::lastSeededDynamicScheme()->variant(), Variant::tonalSpot);
}

// A dark soft scheme rebuilt after a light one of the same seed must equal the first. hash() must
// match both the first scheme and std::hash.
TEST(SeededColorSchemeTest, SchemesOfTheSameArgumentsAreEqual) {
  const ColorScheme a = seededColorScheme(Brightness::dark, Color(0xFF3F51B5), ColorStyle::soft);
  seededColorScheme(Brightness::light, Color(0xFF3F51B5), ColorStyle::soft);
  const ColorScheme b = seededColorScheme(Brightness::dark, Color(0xFF3F51B5), ColorStyle::soft);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_EQ(std::hash<ColorScheme>()(a), a.hash());
  ColorScheme c = b;
  // Changing only one field's alpha is enough to break equality.
  c.outline = c.outline.opacity50();
  EXPECT_NE(a, c);
  c = b;
  // Brightness takes part in equality even when every colour is the same.
  c.brightness = Brightness::light;
  EXPECT_NE(a, c);
}

// success and warning come from fixed palettes of their own base colours. Their containers use the
// same hue with chroma capped at 16. Each role is checked at both its light and its dark tone.
TEST(ColorSchemeExtensionTest, FixedColoursComeFromFixedPalettes) {
  const TonalPalette success = TonalPalette::fromHct(Hct::fromInt(0xFF4CAF50));
  const TonalPalette warning = TonalPalette::fromHct(Hct::fromInt(0xFFFF9800));
  const TonalPalette successContainer(success.hue(), std::min(success.chroma(), 16.0));
  const TonalPalette warningContainer(warning.hue(), std::min(warning.chroma(), 16.0));
  struct Case {
    const char* name;
    std::function<Color(const ColorScheme&)> getter;
    const TonalPalette& palette;
    int light, dark;
  };
  const Case cases[] = {
      {"success", &ColorScheme::success, success, 40, 80},
      {"onSuccess", &ColorScheme::onSuccess, success, 100, 20},
      {"successContainer", &ColorScheme::successContainer, successContainer, 90, 30},
      {"onSuccessContainer", &ColorScheme::onSuccessContainer, success, 30, 90},
      {"warning", &ColorScheme::warning, warning, 40, 80},
      {"onWarning", &ColorScheme::onWarning, warning, 100, 20},
      {"warningContainer", &ColorScheme::warningContainer, warningContainer, 90, 30},
      {"onWarningContainer", &ColorScheme::onWarningContainer, warning, 30, 90},
  };
  const ColorScheme light = seededColorScheme(Brightness::light, Color(0xFF007AFF));
  // The dark scheme deliberately uses another seed and the monochrome style, which shows that the
  // fixed colours depend on neither.
  const ColorScheme dark = seededColorScheme(Brightness::dark, Color(0xFFE91E63), ColorStyle::monochrome);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.getter(light), Color(c.palette.get(c.light)));
    EXPECT_EQ(c.getter(dark), Color(c.palette.get(c.dark)));
  }
  // destructive is a fixed RGB that differs between light and dark.
  EXPECT_EQ(light.destructive(), Color::fromRgb(255, 56, 60));
  EXPECT_EQ(dark.destructive(), Color::fromRgb(255, 66, 69));
  EXPECT_EQ(light.alertScrim(), Color(0x33000000));  // 0.2 of 255 = 51
  EXPECT_EQ(dark.alertScrim(), Color(0x7A000000));   // 0.48 of 255 = 122.4
}

// toPureBlack returns light schemes unchanged, and also any scheme when its flag is false. On a
// dark scheme it lowers the surface family by surface's own tone, so surface lands on black and
// the surfaces below it clip at black. Accents and onSurface stay as they were.
TEST(ColorSchemeExtensionTest, PureBlackShiftsTheSurfacesOfDarkSchemes) {
  const ColorScheme light = seededColorScheme(Brightness::light, Color(0xFF007AFF));
  EXPECT_EQ(light.toPureBlack(true), light);
  const ColorScheme dark = seededColorScheme(Brightness::dark, Color(0xFF007AFF));
  EXPECT_EQ(dark.toPureBlack(false), dark);

  const ColorScheme black = dark.toPureBlack(true);
  // Worked: a dark surface at tone 6 gives a shift of -6, moving surfaceContainerHighest from 27
  // to about 21.
  const double shift = -dark.surface.tone();
  EXPECT_EQ(black.surface, Color(0xFF000000));
  EXPECT_EQ(black.surfaceDim, Color(0xFF000000));
  EXPECT_EQ(black.surfaceContainerLowest, Color(0xFF000000));
  EXPECT_EQ(black.surfaceContainerHighest, dark.surfaceContainerHighest.shiftTone(shift));
  EXPECT_NEAR(black.surfaceContainerHighest.tone(), 27 + shift, 0.5);
  EXPECT_EQ(black.surfaceBright, dark.surfaceBright.shiftTone(shift));
  EXPECT_EQ(black.primary, dark.primary);
  EXPECT_EQ(black.onSurface, dark.onSurface);

  // copyWith an empty SurfaceColors sets the surfaces to default Color and leaves the other fields
  // untouched.
  const ColorScheme copied = dark.copyWith(SurfaceColors{});
  EXPECT_EQ(copied.surface, Color());
  EXPECT_EQ(copied.outline, dark.outline);
}

TEST(ColorExtensionTest, OpacityReplacesAlphaAndToneShiftsStayInRange) {
  const Color half(0x80336699);
  EXPECT_EQ(half.opacity50().alpha(), 128);
  EXPECT_EQ(half.opacity38().alpha(), 97);
  EXPECT_EQ(half.opacity0().alpha(), 0);
  EXPECT_EQ(half.opacity80().argb() & 0xFFFFFF, 0x336699u);

  EXPECT_EQ(half.shiftTone(200), Color(0xFFFFFFFF));
  EXPECT_EQ(half.shiftTone(-200), Color(0xFF000000));
  const Color lighter = half.shiftTone(10);
  EXPECT_TRUE(lighter.isOpaque());
  EXPECT_NEAR(lighter.tone(), half.tone() + 10, 0.5);
  // Color::tone must agree with Hct's tone to within 1e-12.
  EXPECT_NEAR(Color(0xFF007AFF).tone(), Hct::fromInt(0xFF007AFF).tone(), 1e-12);
}

// name and colorStyleFromName round-trip for all four styles. The lookup is case-sensitive, so
// "Vivid" is refused, and toString prefixes "ColorStyle.".
TEST(ColorStyleTest, NamesRoundTrip) {
  for (ColorStyle s : {ColorStyle::vivid, ColorStyle::tinted, ColorStyle::soft, ColorStyle::monochrome}) {
    EXPECT_EQ(colorStyleFromName(name(s)), s);
  }
  EXPECT_EQ(toString(ColorStyle::monochrome), "ColorStyle.monochrome");
  EXPECT_EQ(colorStyleFromName("Vivid"), std::nullopt);
}

}  // namespace
}  // namespace cadrel

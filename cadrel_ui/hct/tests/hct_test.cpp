#include <gtest/gtest.h>

#include <cmath>

#include "cadrel_ui/hct/color_utils.h"
#include "cadrel_ui/hct/contrast.h"
#include "cadrel_ui/hct/hct.h"
#include "cadrel_ui/hct/hct_solver.h"
#include "cadrel_ui/hct/tonal_palette.h"

namespace cadrel {
namespace {

// Distance around the hue circle, so 359 and 1 are 2 apart: d = 358, min(358, 2) = 2.
double hueDistance(double a, double b) {
  const double d = std::abs(a - b);
  return std::min(d, 360.0 - d);
}

TEST(HctTest, MeasuresKnownColours) {
  struct Case {
    const char* name;
    std::uint32_t argb;
    double hue, chroma, tone;
  };
  // Published CAM16 and CIELAB values of the sRGB primaries and white.
  const Case cases[] = {
      {"red", 0xFFFF0000, 27.408, 113.357, 53.233},
      {"green", 0xFF00FF00, 142.139, 108.410, 87.737},
      {"blue", 0xFF0000FF, 282.788, 87.230, 32.302},
      {"white", 0xFFFFFFFF, 209.492, 2.869, 100.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Hct hct = Hct::fromInt(c.argb);
    EXPECT_NEAR(hct.hue(), c.hue, 0.001);
    EXPECT_NEAR(hct.chroma(), c.chroma, 0.001);
    EXPECT_NEAR(hct.tone(), c.tone, 0.001);
    // fromInt must hand back exactly the integer it was given.
    EXPECT_EQ(hct.argb(), c.argb);
  }
  // Black is checked apart, with a tight tolerance, because zero is its exact chroma and tone.
  const Hct black = Hct::fromInt(0xFF000000);
  EXPECT_NEAR(black.chroma(), 0.0, 1e-9);
  EXPECT_NEAR(black.tone(), 0.0, 1e-9);
}

TEST(HctTest, AlphaTakesNoPartInTheNumbers) {
  // Same RGB with alpha 0x80 and 0xFF: argb keeps the alpha, but the measured numbers must be
  // identical.
  const Hct half = Hct::fromInt(0x80336699);
  const Hct full = Hct::fromInt(0xFF336699);
  EXPECT_EQ(half.argb(), 0x80336699u);
  EXPECT_DOUBLE_EQ(half.hue(), full.hue());
  EXPECT_DOUBLE_EQ(half.chroma(), full.chroma());
  EXPECT_DOUBLE_EQ(half.tone(), full.tone());
}

TEST(HctTest, GreysHaveNegligibleChroma) {
  // Under partial adaptation even white keeps a trace of chroma (2.87).
  for (int v : {0, 1, 17, 128, 200, 255}) {
    SCOPED_TRACE(v);
    const std::uint32_t grey = ColorUtils::argbFromRgb(v, v, v);
    const Hct hct = Hct::fromInt(grey);
    // The bound sits just above white's 2.869, the largest chroma the greys here should show.
    EXPECT_LT(hct.chroma(), 2.9);
    // Solving the measured triple must land on exactly the same grey, not a near neighbour.
    EXPECT_EQ(Hct::from(hct.hue(), hct.chroma(), hct.tone()).argb(), grey);
  }
}

TEST(HctTest, RoundTripsEverySampledColour) {
  int mismatches = 0;
  // Stepping by 15 from 0 reaches 255 exactly (17 × 15), so each channel's ends are sampled: 18
  // values per channel, 5832 colours.
  for (int r = 0; r < 256; r += 15) {
    for (int g = 0; g < 256; g += 15) {
      for (int b = 0; b < 256; b += 15) {
        const std::uint32_t argb = ColorUtils::argbFromRgb(r, g, b);
        const Hct hct = Hct::fromInt(argb);
        const Hct again = Hct::from(hct.hue(), hct.chroma(), hct.tone());
        if (again.argb() != argb) {
          ++mismatches;
          ADD_FAILURE() << std::hex << argb << " came back as " << again.argb();
        }
        // Stops after the sixth mismatch so a broken solver reports a few colours instead of
        // thousands.
        if (mismatches > 5) return;
      }
    }
  }
}

TEST(HctSolverTest, EndsOfTheRangeGiveGreys) {
  struct Case {
    const char* name;
    double hue, chroma, tone;
    std::uint32_t expected;
  };
  // A tone at or past 0 or 100 must give pure black or white whatever the hue and chroma; zero
  // chroma must give the grey of that L* whatever the hue.
  const Case cases[] = {
      {"tone 0", 120, 50, 0, 0xFF000000},
      {"tone below 0", 120, 50, -5, 0xFF000000},
      {"tone 100", 300, 80, 100, 0xFFFFFFFF},
      {"tone above 100", 300, 80, 140, 0xFFFFFFFF},
      {"chroma 0 at tone 50", 10, 0, 50, ColorUtils::argbFromLstar(50)},
      {"chroma 0 any hue", 250, 0, 50, ColorUtils::argbFromLstar(50)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HctSolver::solveToInt(c.hue, c.chroma, c.tone), c.expected);
  }
  // Confirms argbFromLstar yields a true grey, with all three channels equal.
  const std::uint32_t grey = ColorUtils::argbFromLstar(50);
  EXPECT_EQ(ColorUtils::redFromArgb(grey), ColorUtils::greenFromArgb(grey));
  EXPECT_EQ(ColorUtils::greenFromArgb(grey), ColorUtils::blueFromArgb(grey));
}

TEST(HctSolverTest, OutOfGamutKeepsHueAndToneAndGivesTheMostChroma) {
  for (double hue : {0.0, 27.0, 90.0, 142.0, 200.0, 282.0, 330.0}) {
    SCOPED_TRACE(hue);
    // Chroma 200 is asked for and less is expected back, with tone and hue held close.
    const Hct got = Hct::from(hue, 200.0, 50.0);
    EXPECT_NEAR(got.tone(), 50.0, 0.5);
    EXPECT_LT(hueDistance(got.hue(), hue), 2.0);
    EXPECT_LT(got.chroma(), 200.0);
    // Nothing with that hue and tone has visibly more chroma.
    for (double less : {got.chroma() - 2.0, got.chroma() + 1.0}) {
      const Hct probe = Hct::from(hue, less, 50.0);
      EXPECT_LE(probe.chroma(), got.chroma() + 1.0);
    }
  }
}

TEST(HctSolverTest, InGamutRequestsAreMet) {
  const Hct got = Hct::from(250.0, 30.0, 60.0);
  EXPECT_NEAR(got.tone(), 60.0, 0.5);
  EXPECT_NEAR(got.chroma(), 30.0, 1.0);
  EXPECT_LT(hueDistance(got.hue(), 250.0), 1.0);
  // Solved colours come back fully opaque.
  EXPECT_EQ(ColorUtils::alphaFromArgb(got.argb()), 255);
}

TEST(ColorUtilsTest, LstarAndYAreInverse) {
  // 8.0 and 8.1 lie either side of where the CIELAB L* curve switches from its linear piece to the
  // cube root.
  for (double l : {0.0, 1.0, 8.0, 8.1, 50.0, 99.0, 100.0}) {
    SCOPED_TRACE(l);
    EXPECT_NEAR(ColorUtils::lstarFromY(ColorUtils::yFromLstar(l)), l, 1e-9);
  }
  EXPECT_NEAR(ColorUtils::yFromLstar(50.0), 18.418651851244416, 1e-9);
  // Worked by hand: Y = 0.7152 × 19.461 + 0.0722 × 100 = 21.139, L* = 116 × ∛0.21139 − 16.
  EXPECT_NEAR(ColorUtils::lstarFromArgb(0xFF007AFF), 53.09, 0.02);
}

TEST(ColorUtilsTest, ChannelsRoundTripThroughLinearLight) {
  for (int c = 0; c < 256; ++c) {
    // ASSERT stops at the first channel value that fails to come back.
    ASSERT_EQ(ColorUtils::delinearized(ColorUtils::linearized(c)), c);
  }
  // Linear values outside the channel range clamp to 0 and 255 instead of wrapping.
  EXPECT_EQ(ColorUtils::delinearized(-3.0), 0);
  EXPECT_EQ(ColorUtils::delinearized(140.0), 255);
}

TEST(ColorUtilsTest, LabOfWhiteIsNeutral) {
  const auto lab = ColorUtils::labFromArgb(0xFFFFFFFF);
  EXPECT_NEAR(lab[0], 100.0, 1e-3);
  EXPECT_NEAR(lab[1], 0.0, 0.01);
  EXPECT_NEAR(lab[2], 0.0, 0.01);
}

TEST(TonalPaletteTest, CachesIntegerTones) {
  const TonalPalette palette(270.0, 40.0);
  // The first get solves and stores one entry; the repeat below must be served from the cache, so
  // the count stays 1.
  const std::uint32_t first = palette.get(40);
  EXPECT_EQ(palette.cachedTones(), 1u);
  EXPECT_EQ(palette.get(40), first);
  EXPECT_EQ(palette.cachedTones(), 1u);
  EXPECT_EQ(first, Hct::from(270.0, 40.0, 40.0).argb());
  // The palette's ends follow the solver: tone 100 is white and tone 0 is black, whatever the
  // chroma.
  EXPECT_EQ(palette.get(100), 0xFFFFFFFFu);
  EXPECT_EQ(palette.get(0), 0xFF000000u);
  const TonalPalette fromHct = TonalPalette::fromHct(Hct::fromInt(0xFF4CAF50));
  EXPECT_DOUBLE_EQ(fromHct.hue(), Hct::fromInt(0xFF4CAF50).hue());
  EXPECT_DOUBLE_EQ(fromHct.chroma(), Hct::fromInt(0xFF4CAF50).chroma());
}

TEST(ContrastTest, RatioOfTonesIsSymmetricAndClamped) {
  // 0 against 100 is the largest ratio: (1 + 0.05) / (0 + 0.05) = 21.
  EXPECT_NEAR(Contrast::ratioOfTones(0, 100), 21.0, 1e-9);
  EXPECT_DOUBLE_EQ(Contrast::ratioOfTones(30, 70), Contrast::ratioOfTones(70, 30));
  EXPECT_DOUBLE_EQ(Contrast::ratioOfTones(50, 50), 1.0);
  // Tones outside 0–100 clamp, so −20 and 150 measure like 0 and 100.
  EXPECT_DOUBLE_EQ(Contrast::ratioOfTones(-20, 150), Contrast::ratioOfTones(0, 100));
}

TEST(ContrastTest, LighterAndDarkerReachTheRatioOrGiveUp) {
  // −1 means no tone in range meets the ratio, e.g. nothing is lighter than 100, and 21 is reached
  // only by 0 against 100; the Unsafe variants return the end tone instead.
  EXPECT_EQ(Contrast::lighter(100, 1.5), -1.0);
  EXPECT_EQ(Contrast::darker(0, 1.5), -1.0);
  EXPECT_EQ(Contrast::lighter(50, 21), -1.0);
  EXPECT_EQ(Contrast::lighterUnsafe(100, 1.5), 100.0);
  EXPECT_EQ(Contrast::darkerUnsafe(0, 1.5), 0.0);
  EXPECT_EQ(Contrast::lighter(-1, 2), -1.0);
  // A found tone must lie on the asked side and actually meet the ratio.
  const double up = Contrast::lighter(20, 4.5);
  ASSERT_GT(up, 20);
  EXPECT_GE(Contrast::ratioOfTones(20, up), 4.5);
  const double down = Contrast::darker(90, 4.5);
  ASSERT_LT(down, 90);
  ASSERT_GE(down, 0);
  EXPECT_GE(Contrast::ratioOfTones(90, down), 4.5);
}

}  // namespace
}  // namespace cadrel

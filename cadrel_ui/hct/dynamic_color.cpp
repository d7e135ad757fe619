/*
 * Resolves a colour role to a tone and a colour for one scheme. getHct first checks a small
 * per-role cache keyed by scheme id; on a miss it asks getTone for a tone and the role's palette
 * for the colour at that tone. getTone starts from the role's preferred tone and then takes one of
 * two paths. With a tone-delta pair, it settles both roles of the pair at least 10 tones apart,
 * with the farther one on the side away from the background. Otherwise it moves the single role
 * until it reaches its contrast ratio against one or two backgrounds. foregroundTone and
 * tonePrefersLightForeground are the shared rules for choosing a lighter or darker tone on a
 * background.
 */
#include "cadrel_ui/hct/dynamic_color.h"

#include <algorithm>
#include <cmath>

#include "cadrel_ui/hct/contrast.h"

namespace cadrel {
namespace {

// Smallest tone gap kept between the nearer and the farther role of a pair, in L* units.
constexpr double kPairDelta = 10.0;

}  // namespace

std::string toString(TonePolarity polarity) {
  return polarity == TonePolarity::nearer ? "TonePolarity.nearer" : "TonePolarity.lighter";
}

DynamicColor::DynamicColor(PaletteFn palette, ToneFn tone, Options options)
    : palette_(std::move(palette)), tone_(std::move(tone)), options_(std::move(options)) {}

Hct DynamicColor::getHct(const DynamicScheme& scheme) const {
  // A linear scan is enough because the cache holds at most five entries. Copies of one scheme
  // share an id, so they share a hit.
  for (const auto& [id, hct] : cache_) {
    if (id == scheme.id()) return hct;
  }
  const Hct answer = palette_(scheme).getHct(getTone(scheme));
  // Once five schemes are cached, a sixth clears them all instead of evicting one, so the vector
  // never grows past five.
  if (cache_.size() > 4) cache_.clear();
  cache_.emplace_back(scheme.id(), answer);
  return answer;
}

double DynamicColor::getTone(const DynamicScheme& scheme) const {
  // Contrast target for the single-role path. An unset contrast means ratio 1, which ratioOfTones
  // always meets.
  const double ratio = options_.contrast.value_or(1.0);

  if (options_.toneDeltaPair) {
    const ToneDeltaPair pair = options_.toneDeltaPair(scheme);
    const double bgTone = options_.background(scheme).getTone(scheme);
    // With polarity nearer, roleA is always the nearer role. With polarity lighter, roleA is
    // nearer only in light schemes, where nearer means lighter, so roleA always ends up the
    // lighter of the two.
    const bool aIsNearer =
        pair.polarity == TonePolarity::nearer || (pair.polarity == TonePolarity::lighter && !scheme.isDark());
    const DynamicColor& nearer = aIsNearer ? *pair.roleA : *pair.roleB;
    const DynamicColor& farther = aIsNearer ? *pair.roleB : *pair.roleA;
    // Direction from the nearer tone to the farther one: upward in dark schemes, downward in light
    // ones.
    const double dir = scheme.isDark() ? 1.0 : -1.0;

    auto resolve = [&](const DynamicColor& role) {
      const double wanted = role.options_.contrast.value_or(1.0);
      const double t = role.tone_(scheme);
      // Each role keeps its preferred tone if that already reaches the role's own contrast on the
      // background; otherwise it takes foregroundTone.
      return Contrast::ratioOfTones(bgTone, t) >= wanted ? t : foregroundTone(bgTone, wanted);
    };
    double nTone = resolve(nearer);
    double fTone = resolve(farther);

    // Light-scheme example (dir -1): nTone 90 and fTone 85 leave a gap of 5, so fTone becomes 80.
    // With nTone 5, fTone clamps to 0 and nTone is pushed back up to 10.
    if ((fTone - nTone) * dir < kPairDelta) {
      fTone = std::clamp(nTone + kPairDelta * dir, 0.0, 100.0);
      if ((fTone - nTone) * dir < kPairDelta) nTone = std::clamp(fTone - kPairDelta * dir, 0.0, 100.0);
    }
    // Moves the nearer tone out of the 50..60 band, to 60 in dark schemes or 49 in light ones, and
    // keeps the farther tone at least 10 beyond it.
    auto moveBoth = [&] {
      if (dir > 0) {
        nTone = 60.0;
        fTone = std::max(fTone, nTone + kPairDelta * dir);
      } else {
        nTone = 49.0;
        fTone = std::min(fTone, nTone + kPairDelta * dir);
      }
    };
    // A nearer tone inside 50..60 drags both tones. A farther tone there moves alone to 60 or 49
    // unless the pair must stay together.
    if (50.0 <= nTone && nTone < 60.0) {
      moveBoth();
    } else if (50.0 <= fTone && fTone < 60.0) {
      if (pair.stayTogether) {
        moveBoth();
      } else {
        fTone = dir > 0 ? 60.0 : 49.0;
      }
    }
    // Both roles resolve the same pair, and each returns its own side by comparing addresses. A
    // role that is not the nearer one gets the farther tone.
    return &nearer == this ? nTone : fTone;
  }

  double answer = tone_(scheme);
  // With no background there is nothing to contrast against, so the preferred tone stands.
  if (!options_.background) return answer;

  const double bgTone = options_.background(scheme).getTone(scheme);
  if (Contrast::ratioOfTones(bgTone, answer) < ratio) answer = foregroundTone(bgTone, ratio);
  // A background role that lands in 50..60 moves to 49 if 49 still reaches the ratio against its
  // background, else to 60.
  if (options_.isBackground && 50.0 <= answer && answer < 60.0) {
    answer = Contrast::ratioOfTones(49.0, bgTone) >= ratio ? 49.0 : 60.0;
  }
  if (!options_.secondBackground) return answer;

  const double bgTone1 = bgTone;
  const double bgTone2 = options_.secondBackground(scheme).getTone(scheme);
  const double upper = std::max(bgTone1, bgTone2);
  const double lower = std::min(bgTone1, bgTone2);
  // The tone is kept only when it clears the ratio against both backgrounds.
  if (Contrast::ratioOfTones(upper, answer) >= ratio && Contrast::ratioOfTones(lower, answer) >= ratio) {
    return answer;
  }
  // Candidates are a tone lighter than the lighter background or darker than the darker one;
  // either is -1 when no tone in 0..100 reaches the ratio.
  const double light = Contrast::lighter(upper, ratio);
  const double dark = Contrast::darker(lower, ratio);
  // If either background prefers a light foreground, the result goes light, falling back to 100
  // when no lighter tone reaches the ratio.
  if (tonePrefersLightForeground(bgTone1) || tonePrefersLightForeground(bgTone2)) {
    return light < 0 ? 100.0 : light;
  }
  const bool lightAvailable = light != -1.0;
  const bool darkAvailable = dark != -1.0;
  // When exactly one side reaches the ratio it wins. Otherwise the darker candidate is used, or 0
  // when neither side reaches.
  if (lightAvailable != darkAvailable) return lightAvailable ? light : dark;
  return dark < 0 ? 0.0 : dark;
}

double DynamicColor::foregroundTone(double bgTone, double ratio) {
  // The unsafe variants give 100 or 0 instead of -1, so both ratios below are always defined.
  const double lighterTone = Contrast::lighterUnsafe(bgTone, ratio);
  const double darkerTone = Contrast::darkerUnsafe(bgTone, ratio);
  const double lighterRatio = Contrast::ratioOfTones(lighterTone, bgTone);
  const double darkerRatio = Contrast::ratioOfTones(darkerTone, bgTone);
  // Dark backgrounds lean light: the lighter tone wins if it reaches the ratio, if it is at least
  // as strong, or if both miss by nearly equal amounts (less than 0.1 apart). Light backgrounds
  // lean dark the same way, without the near-tie rule.
  if (tonePrefersLightForeground(bgTone)) {
    const bool negligibleDifference =
        std::abs(lighterRatio - darkerRatio) < 0.1 && lighterRatio < ratio && darkerRatio < ratio;
    return lighterRatio >= ratio || lighterRatio >= darkerRatio || negligibleDifference ? lighterTone
                                                                                          : darkerTone;
  }
  return darkerRatio >= ratio || darkerRatio >= lighterRatio ? darkerTone : lighterTone;
}

// The tone is rounded first, so 59.4 prefers a light foreground and 59.5 does not.
bool DynamicColor::tonePrefersLightForeground(double tone) { return std::round(tone) < 60.0; }

}  // namespace cadrel

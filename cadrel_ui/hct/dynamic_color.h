// A colour role: a palette and a preferred tone per scheme, moved until it
// stands out from its background by a fixed contrast ratio and, for paired
// roles, keeps its distance from its partner. Roles are long-lived singletons
// (see MaterialDynamicColors); each caches its colour for up to five schemes.
// UI thread only.
//
//   std::uint32_t argb = MaterialDynamicColors::primary().getArgb(scheme);
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cadrel_ui/hct/dynamic_scheme.h"
#include "cadrel_ui/hct/hct.h"
#include "cadrel_ui/hct/tonal_palette.h"

namespace cadrel {

class DynamicColor;

enum class TonePolarity { nearer, lighter };

// "TonePolarity." followed by the name.
std::string toString(TonePolarity polarity);

struct ToneDeltaPair {
  const DynamicColor* roleA;
  const DynamicColor* roleB;
  double delta;
  TonePolarity polarity;
  bool stayTogether;
};

// What a role is drawn on and how it keeps its distance; the constructor's named options.
struct DynamicColorOptions {
  bool isBackground = false;
  std::function<const DynamicColor&(const DynamicScheme&)> background;
  std::function<const DynamicColor&(const DynamicScheme&)> secondBackground;
  std::optional<double> contrast;
  std::function<ToneDeltaPair(const DynamicScheme&)> toneDeltaPair;
};

class DynamicColor {
 public:
  using PaletteFn = std::function<const TonalPalette&(const DynamicScheme&)>;
  using ToneFn = std::function<double(const DynamicScheme&)>;
  using RoleFn = std::function<const DynamicColor&(const DynamicScheme&)>;
  using PairFn = std::function<ToneDeltaPair(const DynamicScheme&)>;

  using Options = DynamicColorOptions;

  DynamicColor(PaletteFn palette, ToneFn tone, Options options = {});
  DynamicColor(const DynamicColor&) = delete;
  DynamicColor& operator=(const DynamicColor&) = delete;

  std::uint32_t getArgb(const DynamicScheme& scheme) const { return getHct(scheme).argb(); }
  Hct getHct(const DynamicScheme& scheme) const;
  double getTone(const DynamicScheme& scheme) const;

  // The preferred tone, before any contrast step.
  double tone(const DynamicScheme& scheme) const { return tone_(scheme); }
  const TonalPalette& palette(const DynamicScheme& scheme) const { return palette_(scheme); }
  bool isBackground() const { return options_.isBackground; }

  // The tone on a background of tone bgTone that best reaches ratio.
  static double foregroundTone(double bgTone, double ratio);
  static bool tonePrefersLightForeground(double tone);

  std::size_t cachedSchemes() const { return cache_.size(); }

 private:
  PaletteFn palette_;
  ToneFn tone_;
  Options options_;
  mutable std::vector<std::pair<std::uint64_t, Hct>> cache_;
};

}  // namespace cadrel

// Every tone of one hue and chroma. The chroma is kept as given; a tone that
// cannot reach it gets the most the solver finds. Integer tones are cached in
// the palette (never evicted). UI thread only: the cache has no lock.
//
//   TonalPalette p(250.0, 36.0);
//   std::uint32_t primary = p.get(40);
#pragma once

#include <cstdint>
#include <unordered_map>

#include "cadrel_ui/hct/hct.h"

namespace cadrel {

class TonalPalette {
 public:
  TonalPalette(double hue, double chroma) : hue_(hue), chroma_(chroma) {}
  static TonalPalette fromHct(const Hct& hct) { return TonalPalette(hct.hue(), hct.chroma()); }

  double hue() const { return hue_; }
  double chroma() const { return chroma_; }

  // Cached by tone.
  std::uint32_t get(int tone) const;
  // Solved afresh each time.
  Hct getHct(double tone) const { return Hct::from(hue_, chroma_, tone); }

  std::size_t cachedTones() const { return cache_.size(); }

 private:
  double hue_;
  double chroma_;
  mutable std::unordered_map<int, std::uint32_t> cache_;
};

}  // namespace cadrel

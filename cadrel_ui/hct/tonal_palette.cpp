/*
 * Serves palette colours by integer tone, solving each tone once and keeping it in the mutable
 * map.
 */
#include "cadrel_ui/hct/tonal_palette.h"

namespace cadrel {

std::uint32_t TonalPalette::get(int tone) const {
  if (auto it = cache_.find(tone); it != cache_.end()) return it->second;
  const std::uint32_t argb = Hct::from(hue_, chroma_, tone).argb();
  cache_.emplace(tone, argb);
  return argb;
}

}  // namespace cadrel

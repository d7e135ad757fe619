// Six tonal palettes chosen from one source colour by a variant, for a light
// or a dark appearance. Equality is identity (each scheme gets a serial id at
// construction and colour roles cache by it); copies share the identity and
// the palettes. UI thread only: palettes fill their caches without locks.
//
//   DynamicScheme s = DynamicScheme::tonalSpot(Hct::fromInt(0xFF6750A4), /*isDark=*/false);
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cadrel_ui/hct/hct.h"
#include "cadrel_ui/hct/tonal_palette.h"

namespace cadrel {

enum class Variant { monochrome, tonalSpot, content };

// "Variant." followed by the name.
std::string toString(Variant variant);

using PalettePtr = std::shared_ptr<const TonalPalette>;

class DynamicScheme {
 public:
  // The error palette is always made anew (hue 25, chroma 84).
  DynamicScheme(const Hct& sourceColorHct, Variant variant, bool isDark, PalettePtr primaryPalette,
                PalettePtr secondaryPalette, PalettePtr tertiaryPalette, PalettePtr neutralPalette,
                PalettePtr neutralVariantPalette);

  static DynamicScheme monochrome(const Hct& sourceColorHct, bool isDark);
  static DynamicScheme tonalSpot(const Hct& sourceColorHct, bool isDark);
  // Runs the 361-colour temperature search for the tertiary palette.
  static DynamicScheme content(const Hct& sourceColorHct, bool isDark);

  std::uint32_t sourceColorArgb() const { return sourceColorArgb_; }
  const Hct& sourceColorHct() const { return sourceColorHct_; }
  Variant variant() const { return variant_; }
  bool isDark() const { return isDark_; }
  const TonalPalette& primaryPalette() const { return *primaryPalette_; }
  const TonalPalette& secondaryPalette() const { return *secondaryPalette_; }
  const TonalPalette& tertiaryPalette() const { return *tertiaryPalette_; }
  const TonalPalette& neutralPalette() const { return *neutralPalette_; }
  const TonalPalette& neutralVariantPalette() const { return *neutralVariantPalette_; }
  const TonalPalette& errorPalette() const { return *errorPalette_; }

  const PalettePtr& primaryPalettePtr() const { return primaryPalette_; }
  const PalettePtr& secondaryPalettePtr() const { return secondaryPalette_; }
  const PalettePtr& tertiaryPalettePtr() const { return tertiaryPalette_; }
  const PalettePtr& neutralPalettePtr() const { return neutralPalette_; }
  const PalettePtr& neutralVariantPalettePtr() const { return neutralVariantPalette_; }

  // Never reused within a process, so a cache keyed by it cannot confuse two schemes.
  std::uint64_t id() const { return id_; }
  bool operator==(const DynamicScheme& other) const { return id_ == other.id_; }

 private:
  std::uint64_t id_;
  std::uint32_t sourceColorArgb_;
  Hct sourceColorHct_;
  Variant variant_;
  bool isDark_;
  PalettePtr primaryPalette_;
  PalettePtr secondaryPalette_;
  PalettePtr tertiaryPalette_;
  PalettePtr neutralPalette_;
  PalettePtr neutralVariantPalette_;
  PalettePtr errorPalette_;
};

// Moves yellow-greens that read as bile (hue 90..111, chroma above 16, tone
// below 65) up to tone 70; any other colour is returned unchanged.
Hct fixIfDisliked(const Hct& hct);

}  // namespace cadrel

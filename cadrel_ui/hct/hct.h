// A colour in hue, chroma and tone: CAM16 hue and chroma, CIE L* tone. The
// three numbers are always measured on the stored ARGB word, never the ones
// asked for, so an out-of-gamut request reports the chroma it actually got.
// Immutable value; safe to copy and share.
//
//   Hct c = Hct::from(250.0, 48.0, 40.0);   // c.argb() is an opaque sRGB colour
#pragma once

#include <cstdint>

namespace cadrel {

class Hct {
 public:
  // Keeps argb as given (alpha included); alpha takes no part in the numbers.
  static Hct fromInt(std::uint32_t argb);
  // Solves the request and measures the resulting colour again.
  static Hct from(double hue, double chroma, double tone);

  std::uint32_t argb() const { return argb_; }
  std::uint32_t toInt() const { return argb_; }
  double hue() const { return hue_; }
  double chroma() const { return chroma_; }
  double tone() const { return tone_; }

  bool operator==(const Hct&) const = default;

 private:
  Hct(std::uint32_t argb, double hue, double chroma, double tone)
      : argb_(argb), hue_(hue), chroma_(chroma), tone_(tone) {}

  std::uint32_t argb_;
  double hue_;
  double chroma_;
  double tone_;
};

}  // namespace cadrel

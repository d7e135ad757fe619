// An sRGB colour with alpha as one 0xAARRGGBB word, and the kit's helpers on
// colours: fixed opacities (alpha replaced, not multiplied), HCT tone and tone
// shifts. Plain value; safe to copy and share.
//
//   Color pressed = scheme.primary.opacity12();
#pragma once

#include <cstdint>

namespace cadrel {

class Color {
 public:
  constexpr Color() = default;
  constexpr explicit Color(std::uint32_t argb) : argb_(argb) {}
  static constexpr Color fromArgb(int a, int r, int g, int b) {
    return Color((std::uint32_t(a & 0xFF) << 24) | (std::uint32_t(r & 0xFF) << 16) | (std::uint32_t(g & 0xFF) << 8) |
                 std::uint32_t(b & 0xFF));
  }
  static constexpr Color fromRgb(int r, int g, int b) { return fromArgb(255, r, g, b); }

  constexpr std::uint32_t argb() const { return argb_; }
  constexpr int alpha() const { return int(argb_ >> 24); }
  constexpr int red() const { return int((argb_ >> 16) & 0xFF); }
  constexpr int green() const { return int((argb_ >> 8) & 0xFF); }
  constexpr int blue() const { return int(argb_ & 0xFF); }
  constexpr bool isOpaque() const { return alpha() == 255; }
  // Alpha as a fraction 0..1.
  constexpr double a() const { return alpha() / 255.0; }

  // The same colour with alpha set to a fraction (rounded to 8 bits, clamped).
  Color withOpacity(double opacity) const;
  constexpr Color opaque() const { return Color(argb_ | 0xFF000000u); }

  Color opacity0() const { return withOpacity(0.0); }
  Color opacity10() const { return withOpacity(0.1); }
  Color opacity12() const { return withOpacity(0.12); }
  Color opacity15() const { return withOpacity(0.15); }
  Color opacity30() const { return withOpacity(0.3); }
  Color opacity38() const { return withOpacity(0.38); }
  Color opacity50() const { return withOpacity(0.5); }
  Color opacity60() const { return withOpacity(0.6); }
  Color opacity80() const { return withOpacity(0.8); }

  // The HCT tone (L*) of the colour; alpha takes no part.
  double tone() const;
  // The same hue and chroma at tone + amount (clamped to 0..100); always opaque.
  Color shiftTone(double amount) const;

  constexpr bool operator==(const Color&) const = default;

 private:
  std::uint32_t argb_ = 0;
};

}  // namespace cadrel

// WCAG 2 contrast worked on tones (L*): ratios between two tones and the
// nearest tone lighter or darker than a given one that reaches a ratio.
// Pure; safe on any thread.
//
//   double t = Contrast::darkerUnsafe(90.0, 4.5);   // a text tone on tone 90
#pragma once

namespace cadrel {

class Contrast {
 public:
  Contrast() = delete;

  // Symmetric, at least 1; tones are clamped to 0..100 first.
  static double ratioOfTones(double toneA, double toneB);
  // -1 when no tone within 0..100 reaches the ratio.
  static double lighter(double tone, double ratio);
  static double darker(double tone, double ratio);
  // As above, but 100 (lighter) or 0 (darker) instead of -1.
  static double lighterUnsafe(double tone, double ratio);
  static double darkerUnsafe(double tone, double ratio);
};

}  // namespace cadrel

// Text styles for paragraphs. Every field is optional so that a span's style
// inherits what it leaves unset from the enclosing span; `merge` does that.
//
//   TextStyle s; s.fontSize = 14; s.fontFeatures = {{"tnum", 1}};
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/geometry.h"

namespace engine {

enum class TextAlign { left, right, center, justify, start, end };
enum class TextDirection { ltr, rtl };
enum class FontStyle { normal, italic };
enum class TextDecorationStyle { solid, double_, dotted, dashed, wavy };
// Where extra line height goes: split evenly above and below, or in
// proportion to ascent and descent.
enum class TextLeadingDistribution { proportional, even };
enum class TextAffinity { upstream, downstream };

struct FontWeight {
  int value = 400;  // 100..900
  static constexpr FontWeight w(int v) { return FontWeight{v}; }
  bool operator==(const FontWeight&) const = default;
};

struct TextDecoration {
  bool underline = false, overline = false, lineThrough = false;
  bool operator==(const TextDecoration&) const = default;
};

struct FontFeature {
  std::string tag;  // four letters, "tnum"
  int value = 1;
  bool operator==(const FontFeature&) const = default;
};

struct TextStyle {
  std::optional<Color> color;
  std::optional<Color> backgroundColor;
  std::optional<std::string> fontFamily;
  std::optional<std::vector<std::string>> fontFamilyFallback;
  std::optional<double> fontSize;
  std::optional<FontWeight> fontWeight;
  std::optional<FontStyle> fontStyle;
  std::optional<double> letterSpacing;
  std::optional<double> wordSpacing;
  // Line height as a multiple of the font size.
  std::optional<double> height;
  std::optional<TextLeadingDistribution> leadingDistribution;
  std::optional<TextDecoration> decoration;
  std::optional<Color> decorationColor;
  std::optional<TextDecorationStyle> decorationStyle;
  std::optional<double> decorationThickness;
  std::optional<std::vector<FontFeature>> fontFeatures;

  // This style with every unset field taken from `parent`.
  TextStyle inheritFrom(const TextStyle& parent) const;
  // `other`'s set fields override this style's.
  TextStyle merge(const TextStyle& other) const { return other.inheritFrom(*this); }
  bool operator==(const TextStyle&) const = default;
};

// Scales font sizes for the user's text size setting.
struct TextScaler {
  double factor = 1;
  static TextScaler linear(double f) { return {f}; }
  static TextScaler noScaling() { return {1}; }
  double scale(double fontSize) const { return fontSize * factor; }
  bool operator==(const TextScaler&) const = default;
};

struct ParagraphStyle {
  TextAlign textAlign = TextAlign::start;
  TextDirection textDirection = TextDirection::ltr;
  std::optional<int> maxLines;
  // Shown at the end of the last line when the text does not fit.
  std::optional<std::string> ellipsis;
  bool softWrap = true;
  TextScaler textScaler;
  // The root style every span inherits from.
  TextStyle textStyle;
};

struct TextPosition {
  int offset = 0;  // UTF-16 units
  TextAffinity affinity = TextAffinity::downstream;
  bool operator==(const TextPosition&) const = default;
};

struct TextBox {
  double left, top, right, bottom;
  TextDirection direction;
  Rect toRect() const { return {left, top, right, bottom}; }
  bool operator==(const TextBox&) const = default;
};

struct LineMetrics {
  bool hardBreak = false;
  double ascent = 0, descent = 0, unscaledAscent = 0;
  double height = 0, width = 0, left = 0, baseline = 0;
  int lineNumber = 0;
  int startIndex = 0, endIndex = 0;  // UTF-16 range of the line's text
};

}  // namespace engine

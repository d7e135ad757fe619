// How a canvas operation draws: colour, style, blend mode, shader (gradient),
// mask filter (blur), colour filter and image filter. Plain values; shaders
// are shared immutable objects.
//
//   Paint p; p.color = Color(0xff2060ff); p.blendMode = BlendMode::plus;
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "platform/engine/geometry.h"

namespace engine {

class Image;

enum class BlendMode {
  clear, src, dst, srcOver, dstOver, srcIn, dstIn, srcOut, dstOut, srcATop, dstATop, xor_, plus, modulate,
  screen, overlay, darken, lighten, colorDodge, colorBurn, hardLight, softLight, difference, exclusion, multiply,
  hue, saturation, color, luminosity
};
enum class PaintingStyle { fill, stroke };
enum class StrokeCap { butt, round, square };
enum class StrokeJoin { miter, round, bevel };
enum class TileMode { clamp, repeated, mirror, decal };
enum class ClipOp { intersect, difference };
enum class FilterQuality { none, low, medium, high };
// How a layer clips its children; none means no clip layer at all.
enum class Clip { none, hardEdge, antiAlias, antiAliasWithSaveLayer };

// Colour gradients; coordinates are in the canvas space of the draw.
struct Gradient {
  enum class Kind { linear, radial, sweep };
  Kind kind = Kind::linear;
  Offset from, to;              // linear
  Offset center;                // radial and sweep
  double radius = 0;            // radial
  double startAngle = 0, endAngle = 6.283185307179586;  // sweep, radians
  std::vector<Color> colors;
  std::vector<double> stops;    // empty: evenly spread
  TileMode tileMode = TileMode::clamp;

  static std::shared_ptr<const Gradient> linear(Offset from, Offset to, std::vector<Color> colors,
                                                std::vector<double> stops = {}, TileMode tile = TileMode::clamp);
  static std::shared_ptr<const Gradient> radial(Offset center, double radius, std::vector<Color> colors,
                                                std::vector<double> stops = {}, TileMode tile = TileMode::clamp);
  static std::shared_ptr<const Gradient> sweep(Offset center, std::vector<Color> colors, std::vector<double> stops = {},
                                               double startAngle = 0, double endAngle = 6.283185307179586);
  bool operator==(const Gradient&) const = default;
};

// A 4x5 row-major colour matrix over non-premultiplied RGBA in 0..255 (the
// fifth column is an offset in the same units), or a constant colour blended
// onto the content with a blend mode.
struct ColorFilter {
  enum class Kind { matrix, mode };
  Kind kind = Kind::matrix;
  std::array<double, 20> matrix{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  Color color;
  BlendMode mode = BlendMode::srcOver;
  static ColorFilter fromMatrix(const std::array<double, 20>& m) { return {Kind::matrix, m, {}, {}}; }
  static ColorFilter fromMode(Color c, BlendMode b) { return {Kind::mode, {}, c, b}; }
  Color apply(Color c) const;
  bool operator==(const ColorFilter&) const = default;
};

enum class BlurStyle { normal, solid, outer, inner };

struct MaskFilter {
  BlurStyle style = BlurStyle::normal;
  double sigma = 0;
  static MaskFilter blur(BlurStyle s, double sigma) { return {s, sigma}; }
  bool operator==(const MaskFilter&) const = default;
};

// Filters applied to a layer's rendered content.
struct ImageFilter {
  enum class Kind { blur, color };
  Kind kind = Kind::blur;
  double sigmaX = 0, sigmaY = 0;
  TileMode tileMode = TileMode::clamp;
  ColorFilter colorFilter;
  static ImageFilter blur(double sx, double sy, TileMode t = TileMode::clamp) { return {Kind::blur, sx, sy, t, {}}; }
  static ImageFilter color(const ColorFilter& f) { return {Kind::color, 0, 0, TileMode::clamp, f}; }
  bool operator==(const ImageFilter&) const = default;
};

struct Paint {
  Color color{0xff000000};
  PaintingStyle style = PaintingStyle::fill;
  double strokeWidth = 0;  // 0 is a hairline
  StrokeCap strokeCap = StrokeCap::butt;
  StrokeJoin strokeJoin = StrokeJoin::miter;
  double strokeMiterLimit = 4;
  BlendMode blendMode = BlendMode::srcOver;
  bool isAntiAlias = true;
  FilterQuality filterQuality = FilterQuality::low;
  std::shared_ptr<const Gradient> shader;
  std::optional<MaskFilter> maskFilter;
  std::optional<ColorFilter> colorFilter;
  std::optional<ImageFilter> imageFilter;

  Paint() = default;
  explicit Paint(Color c) : color(c) {}
  bool operator==(const Paint& o) const;
};

}  // namespace engine

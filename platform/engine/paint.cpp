/*
 * Builds shared immutable gradients, applies colour matrices to single colours, and compares
 * paints field by field. Gradients come only from the three factories, each filling just the
 * fields of its kind, while ColorFilter::apply handles matrix filters only.
 */
#include "platform/engine/paint.h"

#include <algorithm>
#include <cmath>

namespace engine {

// Center, radius and the sweep angles keep their defaults; a linear gradient uses only its two end
// points.
std::shared_ptr<const Gradient> Gradient::linear(Offset from, Offset to, std::vector<Color> colors,
                                                 std::vector<double> stops, TileMode tile) {
  Gradient g;
  g.kind = Kind::linear;
  g.from = from;
  g.to = to;
  g.colors = std::move(colors);
  g.stops = std::move(stops);
  g.tileMode = tile;
  return std::make_shared<const Gradient>(std::move(g));
}

std::shared_ptr<const Gradient> Gradient::radial(Offset center, double radius, std::vector<Color> colors,
                                                 std::vector<double> stops, TileMode tile) {
  Gradient g;
  g.kind = Kind::radial;
  g.center = center;
  g.radius = radius;
  g.colors = std::move(colors);
  g.stops = std::move(stops);
  g.tileMode = tile;
  return std::make_shared<const Gradient>(std::move(g));
}

// No tile mode is taken, so a sweep gradient keeps the clamp default.
std::shared_ptr<const Gradient> Gradient::sweep(Offset center, std::vector<Color> colors, std::vector<double> stops,
                                                double startAngle, double endAngle) {
  Gradient g;
  g.kind = Kind::sweep;
  g.center = center;
  g.startAngle = startAngle;
  g.endAngle = endAngle;
  g.colors = std::move(colors);
  g.stops = std::move(stops);
  return std::make_shared<const Gradient>(std::move(g));
}

Color ColorFilter::apply(Color c) const {
  if (kind == Kind::mode) return c;  // mode filters are applied by the rasteriser with real blending
  // Each output channel is one matrix row: four weights on R, G, B, A plus the offset, then
  // clamped to 0..255 and rounded. For example, the row {0.5, 0, 0, 0, 10} turns red 200 into 110.
  double in[4] = {double(c.red()), double(c.green()), double(c.blue()), double(c.alpha())};
  int out[4];
  for (int row = 0; row < 4; ++row) {
    const double* m = &matrix[row * 5];
    double v = m[0] * in[0] + m[1] * in[1] + m[2] * in[2] + m[3] * in[3] + m[4];
    out[row] = int(std::lround(std::clamp(v, 0.0, 255.0)));
  }
  // Rows run red, green, blue, alpha, so out[3] goes first as the alpha argument.
  return Color::fromARGB(out[3], out[0], out[1], out[2]);
}

bool Paint::operator==(const Paint& o) const {
  // Shaders match when they are the same pointer (including both null) or two gradients with equal
  // fields.
  bool sameShader = shader == o.shader || (shader && o.shader && *shader == *o.shader);
  return color == o.color && style == o.style && strokeWidth == o.strokeWidth && strokeCap == o.strokeCap &&
         strokeJoin == o.strokeJoin && strokeMiterLimit == o.strokeMiterLimit && blendMode == o.blendMode &&
         isAntiAlias == o.isAntiAlias && filterQuality == o.filterQuality && sameShader &&
         maskFilter == o.maskFilter && colorFilter == o.colorFilter && imageFilter == o.imageFilter;
}

}  // namespace engine

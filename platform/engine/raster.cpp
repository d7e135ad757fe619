// The Cairo receiver: replays canvas operations onto a Cairo image surface.
#include "platform/engine/raster.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/engine/internal/paragraph_data.h"
#include "platform/engine/internal/pixels.h"
#include "platform/engine/paragraph.h"

namespace engine {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Maps each blend mode to a Cairo operator; modulate and multiply share the same one. Values
// outside the enum fall back to OVER.
cairo_operator_t toCairo(BlendMode m) {
  switch (m) {
    case BlendMode::clear: return CAIRO_OPERATOR_CLEAR;
    case BlendMode::src: return CAIRO_OPERATOR_SOURCE;
    case BlendMode::dst: return CAIRO_OPERATOR_DEST;
    case BlendMode::srcOver: return CAIRO_OPERATOR_OVER;
    case BlendMode::dstOver: return CAIRO_OPERATOR_DEST_OVER;
    case BlendMode::srcIn: return CAIRO_OPERATOR_IN;
    case BlendMode::dstIn: return CAIRO_OPERATOR_DEST_IN;
    case BlendMode::srcOut: return CAIRO_OPERATOR_OUT;
    case BlendMode::dstOut: return CAIRO_OPERATOR_DEST_OUT;
    case BlendMode::srcATop: return CAIRO_OPERATOR_ATOP;
    case BlendMode::dstATop: return CAIRO_OPERATOR_DEST_ATOP;
    case BlendMode::xor_: return CAIRO_OPERATOR_XOR;
    case BlendMode::plus: return CAIRO_OPERATOR_ADD;
    case BlendMode::modulate: return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::screen: return CAIRO_OPERATOR_SCREEN;
    case BlendMode::overlay: return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::darken: return CAIRO_OPERATOR_DARKEN;
    case BlendMode::lighten: return CAIRO_OPERATOR_LIGHTEN;
    case BlendMode::colorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case BlendMode::colorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case BlendMode::hardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case BlendMode::softLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case BlendMode::difference: return CAIRO_OPERATOR_DIFFERENCE;
    case BlendMode::exclusion: return CAIRO_OPERATOR_EXCLUSION;
    case BlendMode::multiply: return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::hue: return CAIRO_OPERATOR_HSL_HUE;
    case BlendMode::saturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case BlendMode::color: return CAIRO_OPERATOR_HSL_COLOR;
    case BlendMode::luminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
  }
  return CAIRO_OPERATOR_OVER;
}

// Operators that Cairo applies outside the drawn shape too; drawing them
// through a clip keeps their effect to the shape's coverage.
bool unbounded(BlendMode m) {
  return m == BlendMode::srcIn || m == BlendMode::dstIn || m == BlendMode::srcOut || m == BlendMode::dstATop ||
         m == BlendMode::src;
}

// Scales channels from 0–255 to Cairo's 0–1 range.
void setRgba(cairo_t* cr, Color c) {
  cairo_set_source_rgba(cr, c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.alpha() / 255.0);
}

// Samples a gradient at t, clamped to [0,1]. Explicit stops are used only when there is one per
// colour; otherwise the stops are evenly spaced. E.g. colours A, B, C with no stops at t=0.75 fall
// in the B–C span at fraction 0.5. Equal adjacent stops give the later colour.
Color colorAt(const Gradient& g, double t) {
  const auto& cs = g.colors;
  if (cs.empty()) return {};
  if (cs.size() == 1) return cs[0];
  t = std::clamp(t, 0.0, 1.0);
  auto stop = [&](std::size_t i) { return g.stops.size() == cs.size() ? g.stops[i] : double(i) / (cs.size() - 1); };
  if (t <= stop(0)) return cs.front();
  for (std::size_t i = 1; i < cs.size(); ++i) {
    double s0 = stop(i - 1), s1 = stop(i);
    if (t <= s1) return Color::lerp(cs[i - 1], cs[i], s1 > s0 ? (t - s0) / (s1 - s0) : 1);
  }
  return cs.back();
}

// Returns a new pattern that the caller must destroy.
cairo_pattern_t* makePattern(const Gradient& g) {
  cairo_pattern_t* p = nullptr;
  if (g.kind == Gradient::Kind::sweep) {
    // Cairo has no conic gradient: wedges of a mesh, wide enough to cover
    // anything the draw can reach.
    p = cairo_pattern_create_mesh();
    // Each patch is a triangle whose fourth side returns to the centre. Corners 0 and 1 take the
    // colour at the wedge's first edge, and corners 2 and 3 the colour just before its second
    // edge, so colour blends across each wedge.
    constexpr int kWedges = 256;
    constexpr double kReach = 1e5;
    double span = g.endAngle - g.startAngle;
    for (int i = 0; i < kWedges; ++i) {
      double a0 = 2 * kPi * i / kWedges, a1 = 2 * kPi * (i + 1) / kWedges;
      auto tOf = [&](double a) {
        // Angle relative to startAngle, wrapped into [0, 2π). Adding 4π keeps fmod's argument
        // positive for any start angle below 4π.
        double rel = std::fmod(a - g.startAngle + 4 * kPi, 2 * kPi);
        // The last edge at 2π would wrap to 0; holding it at a full turn lets the final wedge
        // reach the end colour instead of the start colour.
        if (a >= 2 * kPi - 1e-9 && rel < 1e-9) rel = 2 * kPi;
        // Angles past endAngle give t above 1, which colorAt clamps; a zero span gives t 0
        // everywhere.
        return span != 0 ? rel / span : 0.0;
      };
      Color c0 = colorAt(g, tOf(a0)), c1 = colorAt(g, tOf(a1 - 1e-9));
      cairo_mesh_pattern_begin_patch(p);
      cairo_mesh_pattern_move_to(p, g.center.dx, g.center.dy);
      cairo_mesh_pattern_line_to(p, g.center.dx + kReach * std::cos(a0), g.center.dy + kReach * std::sin(a0));
      cairo_mesh_pattern_line_to(p, g.center.dx + kReach * std::cos(a1), g.center.dy + kReach * std::sin(a1));
      cairo_mesh_pattern_line_to(p, g.center.dx, g.center.dy);
      auto corner = [&](int n, Color c) {
        cairo_mesh_pattern_set_corner_color_rgba(p, n, c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0,
                                                 c.alpha() / 255.0);
      };
      corner(0, c0);
      corner(1, c0);
      corner(2, c1);
      corner(3, c1);
      cairo_mesh_pattern_end_patch(p);
    }
    return p;
  }
  if (g.kind == Gradient::Kind::linear)
    p = cairo_pattern_create_linear(g.from.dx, g.from.dy, g.to.dx, g.to.dy);
  else
    p = cairo_pattern_create_radial(g.center.dx, g.center.dy, 0, g.center.dx, g.center.dy, g.radius);
  for (std::size_t i = 0; i < g.colors.size(); ++i) {
    // Same stop rule as colorAt, with a lone colour placed at 0.
    double s = g.stops.size() == g.colors.size() ? g.stops[i]
               : g.colors.size() > 1             ? double(i) / (g.colors.size() - 1)
                                                 : 0;
    Color c = g.colors[i];
    cairo_pattern_add_color_stop_rgba(p, s, c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.alpha() / 255.0);
  }
  // Tile modes map to Cairo extend modes; the sweep mesh has already returned and gets none.
  switch (g.tileMode) {
    case TileMode::clamp: cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD); break;
    case TileMode::repeated: cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT); break;
    case TileMode::mirror: cairo_pattern_set_extend(p, CAIRO_EXTEND_REFLECT); break;
    case TileMode::decal: cairo_pattern_set_extend(p, CAIRO_EXTEND_NONE); break;
  }
  return p;
}

// Appends to Cairo's current path without clearing it, and sets the fill rule on the context,
// which callers reset afterwards.
void addPath(cairo_t* cr, const Path& path) {
  const auto& pts = path.points();
  std::size_t i = 0;
  for (Path::Verb v : path.verbs()) {
    switch (v) {
      case Path::Verb::move: cairo_move_to(cr, pts[i].dx, pts[i].dy); ++i; break;
      case Path::Verb::line: cairo_line_to(cr, pts[i].dx, pts[i].dy); ++i; break;
      case Path::Verb::cubic:
        cairo_curve_to(cr, pts[i].dx, pts[i].dy, pts[i + 1].dx, pts[i + 1].dy, pts[i + 2].dx, pts[i + 2].dy);
        i += 3;
        break;
      case Path::Verb::close: cairo_close_path(cr); break;
    }
  }
  cairo_set_fill_rule(cr, path.fillType == PathFillType::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
}

// Mean scale of the current transform, to turn logical blur sigmas into
// device pixels.
double deviceScale(cairo_t* cr) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // Square root of the determinant's magnitude: scale(2,3) gives √6 ≈ 2.45, and a pure rotation
  // gives 1.
  return std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx));
}

// Blurs the pattern's backing pixels in place; a pattern not backed by an image surface is left
// unchanged. Flushing first and marking dirty afterwards are needed whenever Cairo pixel data is
// edited directly.
void blurGroupSurface(cairo_pattern_t* pattern, double sigmaX, double sigmaY) {
  cairo_surface_t* s = nullptr;
  if (cairo_pattern_get_surface(pattern, &s) != CAIRO_STATUS_SUCCESS || !s) return;
  if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return;
  cairo_surface_flush(s);
  internal::gaussianBlur(cairo_image_surface_get_data(s), cairo_image_surface_get_width(s),
                         cairo_image_surface_get_height(s), cairo_image_surface_get_stride(s), sigmaX, sigmaY);
  cairo_surface_mark_dirty(s);
}

void colorMatrixGroupSurface(cairo_pattern_t* pattern, const ColorFilter& f) {
  cairo_surface_t* s = nullptr;
  if (cairo_pattern_get_surface(pattern, &s) != CAIRO_STATUS_SUCCESS || !s) return;
  if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return;
  cairo_surface_flush(s);
  internal::applyColorMatrix(cairo_image_surface_get_data(s), cairo_image_surface_get_width(s),
                             cairo_image_surface_get_height(s), cairo_image_surface_get_stride(s), f);
  cairo_surface_mark_dirty(s);
}

// Replays ops onto a Cairo context. stack_ mirrors the cairo_save levels: each Save or SaveLayer
// pushes an Entry, and only layer entries have a pushed group to composite on restore.
class CairoRasterizer final : public CanvasReceiver {
 public:
  explicit CairoRasterizer(cairo_t* cr) : cr_(cr) {}

  // A plain save pushes a non-layer entry, so each restore pops exactly one level.
  void onSave(const SaveOp&) override {
    cairo_save(cr_);
    stack_.push_back({});
  }

  // Order matters: the bounds clip is set first so the backdrop filter only touches that region,
  // and the group that follows is limited to it as well.
  void onSaveLayer(const SaveLayerOp& op) override {
    cairo_save(cr_);
    if (op.bounds) {
      cairo_rectangle(cr_, op.bounds->left, op.bounds->top, op.bounds->width(), op.bounds->height());
      cairo_clip(cr_);
    }
    if (op.backdrop) applyBackdrop(*op.backdrop);
    cairo_push_group(cr_);
    stack_.push_back({true, op.paint});
  }

  // A restore with no matching save is ignored. For a layer, a mode colour filter is painted into
  // the group while it is still open; a matrix filter and the image filter edit the popped group's
  // pixels. The group is then composited with the layer paint's blend mode and its colour's
  // opacity.
  void onRestore(const RestoreOp&) override {
    if (stack_.empty()) return;
    Entry e = stack_.back();
    stack_.pop_back();
    if (e.layer) {
      const Paint& p = e.paint;
      if (p.colorFilter && p.colorFilter->kind == ColorFilter::Kind::mode) tintGroup(*p.colorFilter);
      cairo_pattern_t* group = cairo_pop_group(cr_);
      if (p.colorFilter && p.colorFilter->kind == ColorFilter::Kind::matrix)
        colorMatrixGroupSurface(group, *p.colorFilter);
      if (p.imageFilter) applyImageFilter(group, *p.imageFilter);
      cairo_set_source(cr_, group);
      cairo_set_operator(cr_, toCairo(p.blendMode));
      cairo_paint_with_alpha(cr_, p.color.opacity());
      cairo_pattern_destroy(group);
    }
    // cairo_restore runs last so the layer's bounds clip stays in force while the group is
    // composited.
    cairo_restore(cr_);
  }

  void onTranslate(const TranslateOp& op) override { cairo_translate(cr_, op.dx, op.dy); }
  void onScale(const ScaleOp& op) override {
    // Zero scale factors are skipped, for the same reason onTransform skips singular matrices.
    if (op.sx != 0 && op.sy != 0) cairo_scale(cr_, op.sx, op.sy);
  }
  void onRotate(const RotateOp& op) override { cairo_rotate(cr_, op.radians); }
  void onTransform(const TransformOp& op) override {
    auto a = op.matrix.affine();
    if (a[0] * a[3] - a[1] * a[2] == 0) return;  // a singular transform would put Cairo in an error state
    cairo_matrix_t m;
    cairo_matrix_init(&m, a[0], a[1], a[2], a[3], a[4], a[5]);
    cairo_transform(cr_, &m);
  }

  // A difference clip is made from a huge rectangle plus the clip rect under even-odd, which
  // leaves everything except the rect. Fill rule and antialias persist on the context, so both are
  // reset afterwards.
  void onClipRect(const ClipRectOp& op) override {
    cairo_new_path(cr_);
    cairo_set_antialias(cr_, op.antiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    if (op.op == ClipOp::difference) {
      cairo_rectangle(cr_, -1e6, -1e6, 2e6, 2e6);
      cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    }
    cairo_rectangle(cr_, op.rect.left, op.rect.top, op.rect.width(), op.rect.height());
    cairo_clip(cr_);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
  }

  void onClipRRect(const ClipRRectOp& op) override {
    Path p;
    p.addRRect(op.rrect);
    clip(p, op.antiAlias);
  }
  void onClipPath(const ClipPathOp& op) override { clip(op.path, op.antiAlias); }

  // setSource leaves its operator on the context, so it is reset to OVER after painting.
  void onDrawPaint(const DrawPaintOp& op) override {
    setSource(op.paint);
    cairo_paint(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  }
  void onDrawColor(const DrawColorOp& op) override {
    setRgba(cr_, op.color);
    cairo_set_operator(cr_, toCairo(op.mode));
    cairo_paint(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  }
  // A line is always stroked, whatever the paint's style.
  void onDrawLine(const DrawLineOp& op) override {
    Paint p = op.paint;
    p.style = PaintingStyle::stroke;
    Path path;
    path.moveTo(op.p1.dx, op.p1.dy);
    path.lineTo(op.p2.dx, op.p2.dy);
    drawShape(path, p);
  }
  void onDrawRect(const DrawRectOp& op) override {
    Path p;
    p.addRect(op.rect);
    drawShape(p, op.paint);
  }
  void onDrawRRect(const DrawRRectOp& op) override {
    Path p;
    p.addRRect(op.rrect);
    drawShape(p, op.paint);
  }
  // Even-odd fill leaves the inner rrect as a hole, whichever way each contour winds.
  void onDrawDRRect(const DrawDRRectOp& op) override {
    Path p;
    p.fillType = PathFillType::evenOdd;
    p.addRRect(op.outer);
    p.addRRect(op.inner);
    drawShape(p, op.paint);
  }
  void onDrawOval(const DrawOvalOp& op) override {
    Path p;
    p.addOval(op.rect);
    drawShape(p, op.paint);
  }
  void onDrawCircle(const DrawCircleOp& op) override {
    Path p;
    p.addOval(Rect::fromCircle(op.center, op.radius));
    drawShape(p, op.paint);
  }
  // With useCenter, the arc is joined to the centre by a line and closed back to it, forming a
  // wedge. Otherwise it is an open arc contour, which Cairo's fill closes implicitly.
  void onDrawArc(const DrawArcOp& op) override {
    Path p;
    if (op.useCenter) {
      p.moveTo(op.rect.center().dx, op.rect.center().dy);
      p.arcTo(op.rect, op.startAngle, op.sweepAngle, false);
      p.close();
    } else {
      p.addArc(op.rect, op.startAngle, op.sweepAngle);
    }
    drawShape(p, op.paint);
  }
  void onDrawPath(const DrawPathOp& op) override { drawShape(op.path, op.paint); }

  void onDrawImage(const DrawImageOp& op) override {
    drawImage(op.image, Rect(0, 0, op.image.width(), op.image.height()),
              Rect::fromLTWH(op.offset.dx, op.offset.dy, op.image.width(), op.image.height()), op.paint);
  }
  void onDrawImageRect(const DrawImageRectOp& op) override { drawImage(op.image, op.src, op.dst, op.paint); }

  // Draws lines one at a time at their baselines, stopping after visibleLines. Pango extents and
  // baselines are in Pango units, hence the division by PANGO_SCALE.
  void onDrawParagraph(const DrawParagraphOp& op) override {
    const internal::ParagraphData& d = op.paragraph->data();
    if (!d.layout) return;
    cairo_save(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    PangoLayoutIter* it = pango_layout_get_iter(d.layout);
    int n = 0;
    do {
      // The count is checked before drawing, so a visibleLines of 0 draws nothing.
      if (n++ >= d.visibleLines) break;
      PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
      PangoRectangle lr;
      pango_layout_iter_get_line_extents(it, nullptr, &lr);
      double baseline = double(pango_layout_iter_get_baseline(it)) / PANGO_SCALE;
      cairo_move_to(cr_, op.offset.dx + double(lr.x) / PANGO_SCALE, op.offset.dy + baseline);
      pango_cairo_show_layout_line(cr_, line);
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    cairo_restore(cr_);
  }

  void onDrawShadow(const DrawShadowOp& op) override {
    if (op.elevation <= 0 || op.color.alpha() == 0) return;
    // One soft shadow, dropped below the shape and spread with its height.
    Paint p(op.color.withOpacity(op.color.opacity() * 0.5));
    // Uses half the colour's opacity, a blur sigma of half the elevation and a downward shift of
    // half the elevation; e.g. elevation 8 gives sigma 4 and a drop of 4 units.
    p.maskFilter = MaskFilter::blur(BlurStyle::normal, op.elevation * 0.5);
    cairo_save(cr_);
    cairo_translate(cr_, 0, op.elevation * 0.5);
    drawShape(op.path, p);
    cairo_restore(cr_);
  }

  // Closes any save levels the nested picture left open, so its layers are composited here; the
  // surrounding save/restore undoes its transforms and clips.
  void onDrawPicture(const DrawPictureOp& op) override {
    cairo_save(cr_);
    std::size_t depth = stack_.size();
    op.picture->replay(*this);
    while (stack_.size() > depth) onRestore({});
    cairo_restore(cr_);
  }

  // Closes every remaining level so that pending layer groups get composited; it must run before
  // the context is destroyed.
  void finish() {
    while (!stack_.empty()) onRestore({});
  }

 private:
  struct Entry {
    bool layer = false;
    Paint paint;
  };

  // Intersects with the existing clip. Antialias and fill rule are reset afterwards because this
  // call and addPath change them on the context.
  void clip(const Path& p, bool aa) {
    cairo_new_path(cr_);
    cairo_set_antialias(cr_, aa ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    addPath(cr_, p);
    cairo_clip(cr_);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  }

  // Sets source and operator for a paint; the colour filter of a solid
  // colour is folded into the colour.
  void setSource(const Paint& p) {
    // cairo_set_source keeps its own reference, so the pattern can be released straight away.
    if (p.shader) {
      cairo_pattern_t* pat = makePattern(*p.shader);
      cairo_set_source(cr_, pat);
      cairo_pattern_destroy(pat);
    } else {
      Color c = p.color;
      // A matrix colour filter is folded into the solid colour; a shader source is used without
      // it.
      if (p.colorFilter && p.colorFilter->kind == ColorFilter::Kind::matrix) c = p.colorFilter->apply(c);
      setRgba(cr_, c);
    }
    cairo_set_operator(cr_, toCairo(p.blendMode));
    cairo_set_antialias(cr_, p.isAntiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  }

  void strokeSettings(const Paint& p) {
    // A width of zero or below means a hairline: one device pixel, converted back to local units
    // by the current scale. At scale 2, for example, the line width is 0.5.
    cairo_set_line_width(cr_, p.strokeWidth > 0 ? p.strokeWidth : 1 / std::max(1e-6, deviceScale(cr_)));
    cairo_set_line_cap(cr_, p.strokeCap == StrokeCap::round    ? CAIRO_LINE_CAP_ROUND
                            : p.strokeCap == StrokeCap::square ? CAIRO_LINE_CAP_SQUARE
                                                               : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr_, p.strokeJoin == StrokeJoin::round   ? CAIRO_LINE_JOIN_ROUND
                             : p.strokeJoin == StrokeJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                 : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr_, p.strokeMiterLimit);
  }

  // A blurred paint takes a separate route through an offscreen group. Unbounded operators are
  // applied by clipping to the shape and then painting, so they only affect the shape's coverage.
  void drawShape(const Path& path, const Paint& paint) {
    if (paint.maskFilter && paint.maskFilter->sigma > 0) {
      drawBlurred(path, paint);
      return;
    }
    cairo_save(cr_);
    setSource(paint);
    cairo_new_path(cr_);
    addPath(cr_, path);
    if (paint.style == PaintingStyle::stroke) {
      strokeSettings(paint);
      cairo_stroke(cr_);
    } else if (unbounded(paint.blendMode)) {
      cairo_clip(cr_);
      cairo_paint(cr_);
    } else {
      cairo_fill(cr_);
    }
    cairo_restore(cr_);
  }

  void drawBlurred(const Path& path, const Paint& paint) {
    // Sigma is converted to device pixels because the group surface is in device space.
    double sigma = paint.maskFilter->sigma * deviceScale(cr_);
    Paint plain = paint;
    plain.maskFilter.reset();
    // The shape is drawn plainly into the group; the paint's blend mode is applied later, when the
    // blurred result is composited.
    plain.blendMode = BlendMode::srcOver;
    cairo_save(cr_);
    // The group only needs to cover the shape and its blur's reach.
    Rect reach = path.getBounds().inflate(paint.maskFilter->sigma * 3 + 2 + (paint.style == PaintingStyle::stroke ? paint.strokeWidth : 0));
    cairo_new_path(cr_);
    cairo_rectangle(cr_, reach.left, reach.top, reach.width(), reach.height());
    cairo_clip(cr_);
    cairo_push_group(cr_);
    drawShape(path, plain);
    cairo_pattern_t* group = cairo_pop_group(cr_);
    blurGroupSurface(group, sigma, sigma);
    BlurStyle style = paint.maskFilter->style;
    // inner keeps the blur only inside the shape by clipping to it.
    if (style == BlurStyle::inner) {
      cairo_new_path(cr_);
      addPath(cr_, path);
      cairo_clip(cr_);
    }
    cairo_set_source(cr_, group);
    cairo_set_operator(cr_, toCairo(paint.blendMode));
    if (style == BlurStyle::outer) {
      // The blur only outside the shape.
      cairo_push_group(cr_);
      cairo_set_source(cr_, group);
      cairo_paint(cr_);
      // Opaque black with dstOut erases the shape's coverage from the blurred copy.
      Paint cut = plain;
      cut.color = Color(0xff000000);
      cut.blendMode = BlendMode::dstOut;
      cut.shader.reset();
      drawShape(path, cut);
      cairo_pop_group_to_source(cr_);
    }
    cairo_paint(cr_);
    cairo_pattern_destroy(group);
    cairo_restore(cr_);
    // solid adds the sharp shape on top of the blur, after the clip has been restored.
    if (style == BlurStyle::solid) drawShape(path, plain);
  }

  void drawImage(const Image& image, const Rect& src, const Rect& dst, const Paint& paint) {
    if (image.isNull() || src.isEmpty() || dst.isEmpty()) return;
    // Wraps the image's pixels without copying, with each row taken as width × 4 bytes; the
    // surface is destroyed at the end of the call.
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.data())), CAIRO_FORMAT_ARGB32, image.width(),
        image.height(), image.width() * 4);
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, dst.left, dst.top, dst.width(), dst.height());
    cairo_clip(cr_);
    bool filtered = paint.colorFilter.has_value();
    // With a colour filter, the image is first painted into a group with OVER, then filtered, then
    // composited with the paint's blend mode.
    if (filtered) cairo_push_group(cr_);
    cairo_save(cr_);
    cairo_translate(cr_, dst.left, dst.top);
    // Maps src onto dst: a src 100 wide drawn into a dst 50 wide scales by 0.5, and the -src.left
    // offset puts src's corner at dst's corner.
    cairo_scale(cr_, dst.width() / src.width(), dst.height() / src.height());
    cairo_set_source_surface(cr_, s, -src.left, -src.top);
    // none gives nearest-neighbour, high the best filter, and anything else GOOD.
    cairo_pattern_set_filter(cairo_get_source(cr_), paint.filterQuality == FilterQuality::none ? CAIRO_FILTER_NEAREST
                                                    : paint.filterQuality == FilterQuality::high ? CAIRO_FILTER_BEST
                                                                                                 : CAIRO_FILTER_GOOD);
    cairo_set_operator(cr_, filtered ? CAIRO_OPERATOR_OVER : toCairo(paint.blendMode));
    cairo_paint_with_alpha(cr_, paint.color.opacity());
    cairo_restore(cr_);
    if (filtered) {
      if (paint.colorFilter->kind == ColorFilter::Kind::mode) tintGroup(*paint.colorFilter);
      cairo_pattern_t* g = cairo_pop_group(cr_);
      if (paint.colorFilter->kind == ColorFilter::Kind::matrix) colorMatrixGroupSurface(g, *paint.colorFilter);
      cairo_set_source(cr_, g);
      cairo_set_operator(cr_, toCairo(paint.blendMode));
      cairo_paint(cr_);
      cairo_pattern_destroy(g);
    }
    cairo_restore(cr_);
    cairo_surface_destroy(s);
  }

  // Blends the filter's colour onto the open group's content.
  void tintGroup(const ColorFilter& f) {
    cairo_save(cr_);
    setRgba(cr_, f.color);
    cairo_set_operator(cr_, toCairo(f.mode));
    cairo_paint(cr_);
    cairo_restore(cr_);
  }

  // Handles only blur and matrix colour filters; any other kind leaves the group unchanged.
  void applyImageFilter(cairo_pattern_t* group, const ImageFilter& f) {
    if (f.kind == ImageFilter::Kind::blur) {
      double s = deviceScale(cr_);
      blurGroupSurface(group, f.sigmaX * s, f.sigmaY * s);
    } else if (f.colorFilter.kind == ColorFilter::Kind::matrix) {
      colorMatrixGroupSurface(group, f.colorFilter);
    }
  }

  // Replaces what lies under the current clip with its filtered copy; only
  // the clipped region (with the blur's reach around it) is processed.
  void applyBackdrop(const ImageFilter& f) {
    // Works on the surface the current group draws into, which holds the parent content here
    // because the layer's own group is pushed afterwards.
    cairo_surface_t* target = cairo_get_group_target(cr_);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return;
    cairo_surface_flush(target);
    // Group surfaces can carry a device offset; adding it turns device coordinates into pixel
    // indices of the surface.
    int sw = cairo_image_surface_get_width(target), sh = cairo_image_surface_get_height(target);
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    double x1, y1, x2, y2;
    // Clip extents are in user space, so all four corners are mapped to device space and boxed,
    // which also covers rotation.
    cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
    double xs[4] = {x1, x2, x2, x1}, ys[4] = {y1, y1, y2, y2};
    double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
    for (int i = 0; i < 4; ++i) {
      double dx = xs[i], dy = ys[i];
      cairo_user_to_device(cr_, &dx, &dy);
      minX = std::min(minX, dx); maxX = std::max(maxX, dx);
      minY = std::min(minY, dy); maxY = std::max(maxY, dy);
    }
    double s = deviceScale(cr_);
    // Three sigmas plus two pixels of margin, so pixels near the region's edge blur with real
    // neighbours; e.g. sigma 4 at scale 2 gives 26 pixels.
    double margin = f.kind == ImageFilter::Kind::blur ? 3 * std::max(f.sigmaX, f.sigmaY) * s + 2 : 0;
    int left = std::max(0, int(std::floor(minX + ox - margin))), top = std::max(0, int(std::floor(minY + oy - margin)));
    int right = std::min(sw, int(std::ceil(maxX + ox + margin))), bottom = std::min(sh, int(std::ceil(maxY + oy + margin)));
    // Nothing to do when the clipped region lies entirely off the surface.
    if (right <= left || bottom <= top) return;
    int w = right - left, h = bottom - top;
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* c = cairo_create(copy);
    cairo_set_source_surface(c, target, -left, -top);
    cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
    cairo_paint(c);
    cairo_destroy(c);
    cairo_surface_flush(copy);
    unsigned char* data = cairo_image_surface_get_data(copy);
    int stride = cairo_image_surface_get_stride(copy);
    if (f.kind == ImageFilter::Kind::blur)
      internal::gaussianBlur(data, w, h, stride, f.sigmaX * s, f.sigmaY * s);
    else if (f.colorFilter.kind == ColorFilter::Kind::matrix)
      internal::applyColorMatrix(data, w, h, stride, f.colorFilter);
    cairo_surface_mark_dirty(copy);
    cairo_save(cr_);
    // The identity matrix places the copy in device coordinates, and subtracting the offset turns
    // pixel indices back into them. SOURCE replaces the whole region, margin included, instead of
    // blending over it.
    cairo_identity_matrix(cr_);
    cairo_set_source_surface(cr_, copy, left - ox, top - oy);
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    cairo_rectangle(cr_, left - ox, top - oy, w, h);
    cairo_fill(cr_);
    cairo_restore(cr_);
    cairo_surface_destroy(copy);
  }

  cairo_t* cr_;
  std::vector<Entry> stack_;
};

}  // namespace

// Draws over the buffer's existing contents as Cairo ARGB32 (premultiplied) of the given stride.
// The pixel ratio becomes the base scale, so picture coordinates are in logical units.
void rasterizeInto(const Picture& picture, std::uint8_t* pixels, int width, int height, int stride,
                   double pixelRatio) {
  cairo_surface_t* s = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, stride);
  cairo_t* cr = cairo_create(s);
  cairo_scale(cr, pixelRatio, pixelRatio);
  {
    CairoRasterizer r(cr);
    picture.replay(r);
    // finish runs before the context is destroyed so that open layers are composited.
    r.finish();
  }
  cairo_destroy(cr);
  cairo_surface_flush(s);
  cairo_surface_destroy(s);
}

// Negative sizes become 0, which gives an empty image without rasterizing; pixels start fully
// transparent.
Image renderPicture(const Picture& picture, int width, int height, double pixelRatio) {
  width = std::max(0, width);
  height = std::max(0, height);
  std::vector<std::uint32_t> px(std::size_t(width) * height, 0);
  if (width > 0 && height > 0)
    rasterizeInto(picture, reinterpret_cast<std::uint8_t*>(px.data()), width, height, width * 4, pixelRatio);
  return Image(width, height, std::move(px));
}

}  // namespace engine

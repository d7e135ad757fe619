/*
 * Render boxes that hold at most one child box. RenderBoxWithChild keeps the adopt and drop link
 * to the child. RenderProxyBox sizes itself to the child and forwards layout, intrinsics,
 * baselines, hit tests and paint to it, or takes the smallest allowed size when it has none. The
 * subclasses each change one part of that: constraints, opacity, clipping, transforms, decoration,
 * custom painters, filters, shader masks, leader and follower linking, or hiding. Their setters
 * compare the new value first, then mark layout or paint as needed. Painting subclasses keep a
 * layer_ that they hand back to the painting context on each paint.
 */
#include "platform/toolkit/render_proxy_box.h"

#include <algorithm>
#include <cmath>

#include "platform/toolkit/listenable.h"

namespace ui {

using namespace engine;

RenderBoxWithChild::~RenderBoxWithChild() = default;

// The old child is dropped before the new one is adopted; setting the same pointer again does
// nothing.
void RenderBoxWithChild::setChild(RenderBox* c) {
  if (child_ == c) return;
  if (child_) dropChild(*child_);
  child_ = c;
  if (child_) adoptChild(*child_);
}

void RenderProxyBox::performLayout() {
  if (child()) {
    // The child's size is read right after layout, so this box's size follows it.
    child()->layout(constraints(), true);
    setSize(child()->size());
  } else {
    // Without a child the box takes the smallest size its constraints allow.
    setSize(constraints().smallest());
  }
}

Size RenderProxyBox::computeDryLayout(const BoxConstraints& c) {
  return child() ? child()->getDryLayout(c) : c.smallest();
}
// Each intrinsic is zero when there is no child.
double RenderProxyBox::computeMinIntrinsicWidth(double h) { return child() ? child()->getMinIntrinsicWidth(h) : 0; }
double RenderProxyBox::computeMaxIntrinsicWidth(double h) { return child() ? child()->getMaxIntrinsicWidth(h) : 0; }
double RenderProxyBox::computeMinIntrinsicHeight(double w) { return child() ? child()->getMinIntrinsicHeight(w) : 0; }
double RenderProxyBox::computeMaxIntrinsicHeight(double w) { return child() ? child()->getMaxIntrinsicHeight(w) : 0; }
std::optional<double> RenderProxyBox::computeDistanceToActualBaseline(TextBaseline b) {
  return child() ? child()->getDistanceToActualBaseline(b) : std::nullopt;
}
std::optional<double> RenderProxyBox::computeDryBaseline(const BoxConstraints& c, TextBaseline b) {
  return child() ? child()->getDryBaseline(c, b) : std::nullopt;
}

bool RenderProxyBox::hitTestChildren(BoxHitTestResult& result, Offset position) {
  return child() && child()->hitTest(result, position);
}

void RenderProxyBox::paint(PaintingContext& context, Offset offset) {
  if (child()) context.paintChild(*child(), offset);
}

bool RenderProxyBoxWithHitTestBehavior::hitTest(BoxHitTestResult& result, Offset position) {
  // Positions outside the box never hit.
  if (!size().contains(position)) return false;
  bool hit = hitTestChildren(result, position) || hitTestSelf(position);
  // A translucent box adds itself even when nothing was hit, but still returns false.
  if (hit || behavior == HitTestBehavior::translucent) result.add(HitTestEntry(this, position));
  return hit;
}

void RenderConstrainedBox::setAdditionalConstraints(const BoxConstraints& c) {
  if (additional_ == c) return;
  additional_ = c;
  markNeedsLayout();
}

void RenderConstrainedBox::performLayout() {
  // additional_ is enforced against the incoming constraints, and the child is laid out under the
  // result.
  BoxConstraints c = additional_.enforce(constraints());
  if (child()) {
    child()->layout(c, true);
    setSize(child()->size());
  } else {
    // A childless box takes the smallest size the combined constraints allow.
    setSize(c.constrain(Size()));
  }
}

Size RenderConstrainedBox::computeDryLayout(const BoxConstraints& c) {
  BoxConstraints e = additional_.enforce(c);
  return child() ? child()->getDryLayout(e) : e.constrain(Size());
}

double RenderConstrainedBox::computeMinIntrinsicWidth(double h) {
  // A tight, bounded width answers without asking the child. Otherwise the child's value is
  // clamped: with additional width 0..80, a child reporting 120 yields 80.
  if (additional_.hasBoundedWidth() && additional_.hasTightWidth()) return additional_.minWidth;
  double w = RenderProxyBox::computeMinIntrinsicWidth(h);
  return additional_.hasBoundedWidth() ? additional_.constrainWidth(w) : w;
}
double RenderConstrainedBox::computeMaxIntrinsicWidth(double h) {
  if (additional_.hasBoundedWidth() && additional_.hasTightWidth()) return additional_.minWidth;
  double w = RenderProxyBox::computeMaxIntrinsicWidth(h);
  return additional_.hasBoundedWidth() ? additional_.constrainWidth(w) : w;
}
double RenderConstrainedBox::computeMinIntrinsicHeight(double wd) {
  if (additional_.hasBoundedHeight() && additional_.hasTightHeight()) return additional_.minHeight;
  double h = RenderProxyBox::computeMinIntrinsicHeight(wd);
  return additional_.hasBoundedHeight() ? additional_.constrainHeight(h) : h;
}
double RenderConstrainedBox::computeMaxIntrinsicHeight(double wd) {
  if (additional_.hasBoundedHeight() && additional_.hasTightHeight()) return additional_.minHeight;
  double h = RenderProxyBox::computeMaxIntrinsicHeight(wd);
  return additional_.hasBoundedHeight() ? additional_.constrainHeight(h) : h;
}

void RenderOpacity::setOpacity(double o) {
  o = std::clamp(o, 0.0, 1.0);
  // Returns early only when both the clamped opacity and its alpha are unchanged.
  if (o == opacity_ && alpha_ == int(std::lround(o * 255))) return;
  bool wasComposited = alwaysNeedsCompositing();
  opacity_ = o;
  // Alpha is the clamped opacity scaled to 0..255 and rounded: 0.5 gives 127.5, which rounds to
  // 128.
  alpha_ = int(std::lround(o * 255));
  // The compositing bits are refreshed only when the change alters alwaysNeedsCompositing().
  if (wasComposited != alwaysNeedsCompositing()) markNeedsCompositingBitsUpdate();
  markNeedsPaint();
}

void RenderOpacity::paint(PaintingContext& context, Offset offset) {
  if (!child()) return;
  // A fully transparent child is not painted at all, and the kept layer is dropped.
  if (alpha_ == 0) {
    layer_.reset();
    return;
  }
  // A fully opaque child is painted directly, with no opacity layer.
  if (alpha_ == 255) {
    layer_.reset();
    context.paintChild(*child(), offset);
    return;
  }
  layer_ = context.pushOpacity(offset, alpha_, [this](PaintingContext& c, Offset o) { c.paintChild(*child(), o); },
                               layer_);
}

void RenderClip::setClipBehavior(Clip c) {
  if (clipBehavior_ == c) return;
  clipBehavior_ = c;
  markNeedsPaint();
}

void RenderClip::setRadii(Radius tl, Radius tr, Radius br, Radius bl) {
  if (tl_ == tl && tr_ == tr && br_ == br && bl_ == bl) return;
  tl_ = tl;
  tr_ = tr;
  br_ = br;
  bl_ = bl;
  markNeedsPaint();
}

void RenderClip::setClipper(std::function<Path(Size)> clipper) {
  // Functions cannot be compared, so a new clipper always repaints.
  clipper_ = std::move(clipper);
  markNeedsPaint();
}

// The rounded rectangle is in local coordinates, from the origin to size().
RRect RenderClip::rrect() const { return {Rect::fromOffsetSize({}, size()), tl_, tr_, br_, bl_}; }

void RenderClip::paint(PaintingContext& context, Offset offset) {
  if (!child()) return;
  auto painter = [this](PaintingContext& c, Offset o) { c.paintChild(*child(), o); };
  Rect bounds = Rect::fromOffsetSize({}, size());
  std::shared_ptr<ContainerLayer> result;
  switch (shape_) {
    case ClipShape::rect:
      // dynamic_pointer_cast yields null when the kept layer belongs to a different clip shape.
      result = context.pushClipRect(needsCompositing(), offset, bounds, painter, clipBehavior_,
                                    std::dynamic_pointer_cast<ClipRectLayer>(layer_));
      break;
    case ClipShape::rrect:
      result = context.pushClipRRect(needsCompositing(), offset, bounds, rrect(), painter, clipBehavior_,
                                     std::dynamic_pointer_cast<ClipRRectLayer>(layer_));
      break;
    case ClipShape::rsuperellipse:
      result = context.pushClipRSuperellipse(needsCompositing(), offset, bounds, rrect(), painter, clipBehavior_,
                                             std::dynamic_pointer_cast<ClipRSuperellipseLayer>(layer_));
      break;
    case ClipShape::path: {
      Path p;
      // Without a clipper, the path clip is the box bounds.
      if (clipper_)
        p = clipper_(size());
      else
        p.addRect(bounds);
      result = context.pushClipPath(needsCompositing(), offset, bounds, p, painter, clipBehavior_,
                                    std::dynamic_pointer_cast<ClipPathLayer>(layer_));
      break;
    }
  }
  layer_ = result;
}

bool RenderClip::hitTest(BoxHitTestResult& result, Offset position) {
  // With Clip::none no shape test is made; the rect shape adds no test here, and a path without a
  // clipper adds none either.
  if (clipBehavior_ != Clip::none) {
    switch (shape_) {
      case ClipShape::rect: break;
      case ClipShape::rrect:
      case ClipShape::rsuperellipse:
        if (!rrect().contains(position)) return false;
        break;
      case ClipShape::path:
        if (clipper_ && !clipper_(size()).contains(position)) return false;
        break;
    }
  }
  return RenderProxyBox::hitTest(result, position);
}

void RenderTransform::setTransform(const Matrix4& m) {
  if (transform_ == m) return;
  transform_ = m;
  markNeedsPaint();
}
void RenderTransform::setOrigin(std::optional<Offset> origin) {
  origin_ = origin;
  markNeedsPaint();
}
void RenderTransform::setAlignment(std::optional<Alignment> alignment) {
  alignment_ = alignment;
  markNeedsPaint();
}

// Pivots the transform about origin_ plus the alignment point. For origin (10,20) the result is
// translate(10,20)·T·translate(-10,-20), so T acts about (10,20).
Matrix4 RenderTransform::effectiveTransform() const {
  Offset pivot = origin_.value_or(Offset());
  if (alignment_) pivot = pivot + alignment_->alongSize(size());
  // With a zero pivot the transform is used unchanged.
  if (pivot == Offset()) return transform_;
  return Matrix4::translation(pivot.dx, pivot.dy) * transform_ * Matrix4::translation(-pivot.dx, -pivot.dy);
}

void RenderTransform::applyPaintTransform(RenderObject&, Matrix4& transform) const {
  transform = transform * effectiveTransform();
}

bool RenderTransform::hitTestChildren(BoxHitTestResult& result, Offset position) {
  if (!child()) return false;
  std::optional<Matrix4> m;
  // When transformHitTests is false, m stays empty.
  if (transformHitTests) m = effectiveTransform();
  return result.addWithPaintTransform(m, position,
                                      [this](BoxHitTestResult& r, Offset p) { return child()->hitTest(r, p); });
}

void RenderTransform::paint(PaintingContext& context, Offset offset) {
  if (!child()) return;
  Matrix4 m = effectiveTransform();
  // An identity transform needs no layer; the child is painted directly.
  if (m.isIdentity()) {
    layer_.reset();
    context.paintChild(*child(), offset);
    return;
  }
  layer_ = context.pushTransform(needsCompositing(), offset, m,
                                 [this](PaintingContext& c, Offset o) { c.paintChild(*child(), o); }, layer_);
}

bool BoxDecoration::operator==(const BoxDecoration& o) const {
  // Gradients match when they share a pointer or both exist with equal values.
  bool sameGradient = gradient == o.gradient || (gradient && o.gradient && *gradient == *o.gradient);
  return color == o.color && sameGradient && borderRadius == o.borderRadius && boxShadow == o.boxShadow &&
         borderColor == o.borderColor && borderWidth == o.borderWidth && shape == o.shape;
}

void RenderDecoratedBox::setDecoration(BoxDecoration d) {
  if (decoration_ == d) return;
  decoration_ = std::move(d);
  markNeedsPaint();
}

void RenderDecoratedBox::setPosition(DecorationPosition p) {
  if (position_ == p) return;
  position_ = p;
  markNeedsPaint();
}

// Paints shadows, then the fill, then the border, all on the same shape: a circle of the smaller
// side, a rounded rect with the four radii, or a plain rect.
void RenderDecoratedBox::paintDecoration(Canvas& canvas, const Rect& rect, const BoxDecoration& d) {
  auto shapePath = [&](const Rect& r) {
    Path p;
    if (d.shape == BoxShape::circle)
      p.addOval(Rect::fromCircle(r.center(), std::min(r.width(), r.height()) / 2));
    else if (d.borderRadius)
      p.addRRect({r, (*d.borderRadius)[0], (*d.borderRadius)[1], (*d.borderRadius)[2], (*d.borderRadius)[3]});
    else
      p.addRect(r);
    return p;
  };
  for (const BoxShadow& s : d.boxShadow) {
    Paint p(s.color);
    if (s.blurRadius > 0) p.maskFilter = MaskFilter::blur(BlurStyle::normal, BoxShadow::convertRadiusToSigma(s.blurRadius));
    // Each shadow's shape is shifted by its offset, grown by its spread, and blurred only when
    // blurRadius is positive.
    canvas.drawPath(shapePath(rect.shift(s.offset).inflate(s.spreadRadius)), p);
  }
  if (d.color || d.gradient) {
    Paint p(d.color.value_or(Color(0xff000000)));
    if (d.gradient) {
      // With a gradient, the shader supplies the colours and the paint colour is set to opaque
      // black.
      p.shader = d.gradient;
      p.color = Color(0xff000000);
    }
    canvas.drawPath(shapePath(rect), p);
  }
  if (d.borderColor && d.borderWidth > 0) {
    Paint p(*d.borderColor);
    p.style = PaintingStyle::stroke;
    p.strokeWidth = d.borderWidth;
    // The stroke is centred on the path, so deflating by half the width keeps it inside: a width
    // of 4 puts the path 2 in and covers 0..4.
    canvas.drawPath(shapePath(rect.deflate(d.borderWidth / 2)), p);
  }
}

void RenderDecoratedBox::paint(PaintingContext& context, Offset offset) {
  Rect r = Rect::fromOffsetSize(offset, size());
  // A background decoration is painted before the child, a foreground one after it.
  if (position_ == DecorationPosition::background) paintDecoration(context.canvas(), r, decoration_);
  if (child()) context.paintChild(*child(), offset);
  if (position_ == DecorationPosition::foreground) paintDecoration(context.canvas(), r, decoration_);
}

bool RenderDecoratedBox::hitTestSelf(Offset position) {
  if (decoration_.shape == BoxShape::circle) {
    Offset c(size().width / 2, size().height / 2);
    // A point hits a circle when it lies within half the smaller side of the centre; for a 100x60
    // box that is 30.
    return (position - c).distance() <= std::min(size().width, size().height) / 2;
  }
  if (decoration_.borderRadius) {
    const auto& r = *decoration_.borderRadius;
    return RRect{Rect::fromOffsetSize({}, size()), r[0], r[1], r[2], r[3]}.contains(position);
  }
  return true;
}

void RenderColoredBox::setColor(Color c) {
  if (color_ == c) return;
  color_ = c;
  markNeedsPaint();
}

void RenderColoredBox::paint(PaintingContext& context, Offset offset) {
  // Painting is skipped for an empty box or a fully transparent colour.
  if (!size().isEmpty() && color_.alpha() > 0) context.canvas().drawRect(Rect::fromOffsetSize(offset, size()), Paint(color_));
  if (child()) context.paintChild(*child(), offset);
}

// Removes the listeners so the repaint sources no longer call into this object.
RenderCustomPaint::~RenderCustomPaint() { listen(false); }

// A listener id of 0 means not listening, so each call adds or removes each painter's listener at
// most once.
void RenderCustomPaint::listen(bool on) {
  if (painter_ && painter_->repaint) {
    if (on && !painterListener_) painterListener_ = painter_->repaint->addListener([this] { markNeedsPaint(); });
    if (!on && painterListener_) {
      painter_->repaint->removeListener(painterListener_);
      painterListener_ = 0;
    }
  }
  if (foreground_ && foreground_->repaint) {
    if (on && !foregroundListener_) foregroundListener_ = foreground_->repaint->addListener([this] { markNeedsPaint(); });
    if (!on && foregroundListener_) {
      foreground_->repaint->removeListener(foregroundListener_);
      foregroundListener_ = 0;
    }
  }
}

void RenderCustomPaint::setPainter(std::shared_ptr<const CustomPainter> p) {
  if (p == painter_) return;
  // Repaints when either painter is null, the type changed, or shouldRepaint says so. Listeners
  // are swapped only while attached.
  bool repaint = !p || !painter_ || typeid(*p) != typeid(*painter_) || p->shouldRepaint(*painter_);
  bool wasAttached = attached();
  if (wasAttached) listen(false);
  painter_ = std::move(p);
  if (wasAttached) listen(true);
  if (repaint) markNeedsPaint();
}

void RenderCustomPaint::setForegroundPainter(std::shared_ptr<const CustomPainter> p) {
  if (p == foreground_) return;
  // Same rule as setPainter, for the foreground painter.
  bool repaint = !p || !foreground_ || typeid(*p) != typeid(*foreground_) || p->shouldRepaint(*foreground_);
  bool wasAttached = attached();
  if (wasAttached) listen(false);
  foreground_ = std::move(p);
  if (wasAttached) listen(true);
  if (repaint) markNeedsPaint();
}

void RenderCustomPaint::setPreferredSize(Size s) {
  if (preferred_ == s) return;
  preferred_ = s;
  markNeedsLayout();
}

void RenderCustomPaint::attach(PipelineOwner& owner) {
  RenderProxyBox::attach(owner);
  // Listening starts only once attached; detach stops it before the base detach.
  listen(true);
}

void RenderCustomPaint::detach() {
  listen(false);
  RenderProxyBox::detach();
}

Size RenderCustomPaint::computeDryLayout(const BoxConstraints& c) {
  // Without a child the preferred size is used, fitted into the constraints.
  return child() ? child()->getDryLayout(c) : c.constrain(preferred_);
}

void RenderCustomPaint::performLayout() {
  if (child()) {
    child()->layout(constraints(), true);
    setSize(child()->size());
  } else {
    setSize(constraints().constrain(preferred_));
  }
}

void RenderCustomPaint::paint(PaintingContext& context, Offset offset) {
  // Each painter draws in local coordinates at size(); save and restore undo the translation.
  auto run = [&](const CustomPainter& p) {
    Canvas& c = context.canvas();
    c.save();
    if (offset != Offset()) c.translate(offset.dx, offset.dy);
    p.paint(c, size());
    c.restore();
  };
  // The painter goes below the child, the foreground painter above it.
  if (painter_) run(*painter_);
  if (child()) context.paintChild(*child(), offset);
  if (foreground_) run(*foreground_);
}

bool RenderCustomPaint::hitTestSelf(Offset position) {
  if (painter_) {
    // The painter decides when it returns a value; an empty answer counts as a hit. Without a
    // painter the box itself never hits.
    if (auto h = painter_->hitTest(position)) return *h;
    return true;
  }
  return false;
}

bool RenderCustomPaint::hitTestChildren(BoxHitTestResult& result, Offset position) {
  if (foreground_) {
    auto h = foreground_->hitTest(position);
    // A foreground hit stops the search before the child; an empty answer counts as no hit.
    if (h.value_or(false)) return true;
  }
  return RenderProxyBox::hitTestChildren(result, position);
}

void RenderBackdropFilter::setFilter(const ImageFilter& f) {
  if (filter_ == f) return;
  filter_ = f;
  markNeedsPaint();
}
void RenderBackdropFilter::setBlendMode(BlendMode m) {
  if (mode_ == m) return;
  mode_ = m;
  markNeedsPaint();
}

void RenderBackdropFilter::paint(PaintingContext& context, Offset offset) {
  if (!child()) return;
  // The layer is created once, and its filter and blend mode are refreshed on every paint.
  if (!layer_) layer_ = std::make_shared<BackdropFilterLayer>();
  layer_->filter = filter_;
  layer_->blendMode = mode_;
  context.pushLayer(layer_, [this](PaintingContext& c, Offset o) { c.paintChild(*child(), o); }, offset);
}

void RenderImageFiltered::setFilter(const ImageFilter& f) {
  if (filter_ == f) return;
  filter_ = f;
  markNeedsPaint();
}

void RenderImageFiltered::paint(PaintingContext& context, Offset offset) {
  if (!child()) return;
  if (!layer_) layer_ = std::make_shared<ImageFilterLayer>();
  layer_->imageFilter = filter_;
  layer_->offset = offset;
  // The offset is stored on the layer itself, so the layer is pushed at zero.
  context.pushLayer(layer_, [this](PaintingContext& c, Offset o) { c.paintChild(*child(), o); }, Offset());
}

void RenderShaderMask::setShaderCallback(ShaderCallback cb) {
  callback_ = std::move(cb);
  markNeedsPaint();
}
void RenderShaderMask::setBlendMode(BlendMode m) {
  if (mode_ == m) return;
  mode_ = m;
  markNeedsPaint();
}

void RenderShaderMask::paint(PaintingContext& context, Offset offset) {
  if (!child()) return;
  if (!layer_) layer_ = std::make_shared<ShaderMaskLayer>();
  // The callback gets local bounds; without a callback the shader is null. maskRect is in paint
  // coordinates.
  layer_->shader = callback_ ? callback_(Rect::fromOffsetSize({}, size())) : nullptr;
  layer_->maskRect = Rect::fromOffsetSize(offset, size());
  layer_->blendMode = mode_;
  context.pushLayer(layer_, [this](PaintingContext& c, Offset o) { c.paintChild(*child(), o); }, offset);
}

void RenderLeaderLayer::setLink(std::shared_ptr<LayerLink> link) {
  if (link_ == link) return;
  link_ = std::move(link);
  layer_.reset();
  markNeedsPaint();
}

void RenderLeaderLayer::paint(PaintingContext& context, Offset offset) {
  // A new leader layer is made when the link changed; leaderSize records this box's size on the
  // link.
  if (!layer_ || layer_->link != link_) layer_ = std::make_shared<LeaderLayer>(link_);
  layer_->offset = offset;
  link_->leaderSize = size();
  context.pushLayer(layer_, [this](PaintingContext& c, Offset o) { if (child()) c.paintChild(*child(), o); },
                    Offset());
}

void RenderFollowerLayer::setLink(std::shared_ptr<LayerLink> link) {
  if (link_ == link) return;
  link_ = std::move(link);
  layer_.reset();
  markNeedsPaint();
}

void RenderFollowerLayer::paint(PaintingContext& context, Offset paintOffset) {
  if (!layer_ || layer_->link != link_) layer_ = std::make_shared<FollowerLayer>(link_);
  layer_->showWhenUnlinked = showWhenUnlinked;
  // The offset field applies when linked, and the paint offset when unlinked; paintOffset_ is kept
  // for childTransform.
  layer_->linkedOffset = offset;
  layer_->unlinkedOffset = paintOffset;
  paintOffset_ = paintOffset;
  context.pushLayer(layer_, [this](PaintingContext& c, Offset o) { if (child()) c.paintChild(*child(), o); },
                    Offset());
}

Matrix4 RenderFollowerLayer::childTransform() const {
  // Before the first paint there is no layer, and a default Matrix4 is returned.
  if (!layer_) return {};
  // The layer's transform is in the painting container's space, where this
  // box sits at paintOffset_.
  return Matrix4::translation(-paintOffset_.dx, -paintOffset_.dy) * layer_->lastTransform();
}

void RenderFollowerLayer::applyPaintTransform(RenderObject&, Matrix4& transform) const {
  transform = transform * childTransform();
}

bool RenderFollowerLayer::hitTest(BoxHitTestResult& result, Offset position) {
  // The child is drawn elsewhere; only hits where it is drawn count.
  if (!link_->hasLeader() && !showWhenUnlinked) return false;
  // The box's own bounds are not tested; the search goes straight to the child.
  return hitTestChildren(result, position);
}

bool RenderFollowerLayer::hitTestChildren(BoxHitTestResult& result, Offset position) {
  if (!child()) return false;
  std::optional<Matrix4> m;
  // Before the first paint m stays empty.
  if (layer_) m = childTransform();
  return result.addWithPaintTransform(m, position,
                                      [this](BoxHitTestResult& r, Offset p) { return child()->hitTest(r, p); });
}

void RenderOffstage::setOffstage(bool o) {
  if (offstage_ == o) return;
  offstage_ = o;
  markNeedsLayout();
}

void RenderOffstage::performLayout() {
  if (offstage_ && child()) {
    // A hidden child is still laid out, but this box takes the smallest allowed size.
    child()->layout(constraints());
    setSize(constraints().smallest());
    return;
  }
  RenderProxyBox::performLayout();
}

Size RenderOffstage::computeDryLayout(const BoxConstraints& c) {
  // A hidden box sizes itself as if it had no child.
  return offstage_ ? c.smallest() : RenderProxyBox::computeDryLayout(c);
}

void RenderOffstage::paint(PaintingContext& context, Offset offset) {
  // Nothing is painted while offstage.
  if (!offstage_) RenderProxyBox::paint(context, offset);
}

bool RenderOffstage::hitTest(BoxHitTestResult& result, Offset position) {
  // A hidden box never hits, and neither does its child.
  return !offstage_ && RenderProxyBox::hitTest(result, position);
}

}  // namespace ui

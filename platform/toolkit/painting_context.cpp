/*
 * Records paint commands into picture layers that are appended to a container layer in paint
 * order. A recording starts lazily on first canvas use, and its layer is appended at that moment.
 * Anything that adds a layer first ends the open recording, so later drawing lands in a fresh
 * picture layer above it. Repaint boundaries paint into their own offset layers through a nested
 * context. Each push method either wraps the painter in a reused or new layer, or applies the
 * effect to the canvas between save and restore.
 */
#include "platform/toolkit/painting_context.h"

#include "platform/toolkit/render_object.h"

namespace ui {

using namespace engine;

PaintingContext::PaintingContext(ContainerLayer& container, Rect estimatedBounds)
    : container_(container), bounds_(estimatedBounds) {}

// Ends any open recording so its picture reaches its layer.
PaintingContext::~PaintingContext() { stopRecordingIfNeeded(); }

Canvas& PaintingContext::canvas() {
  if (!canvas_) startRecording();
  return *canvas_;
}

void PaintingContext::startRecording() {
  // Appending before any drawing places this picture after every layer already in the container.
  currentLayer_ = std::make_shared<PictureLayer>(nullptr, bounds_);
  recorder_ = std::make_unique<PictureRecorder>();
  canvas_ = std::make_unique<Canvas>(*recorder_);
  container_.append(currentLayer_);
}

void PaintingContext::stopRecordingIfNeeded() {
  if (!canvas_) return;
  canvas_.reset();
  currentLayer_->picture = recorder_->endRecording();
  recorder_.reset();
  currentLayer_.reset();
}

void PaintingContext::paintChild(RenderObject& child, Offset offset) {
  // A boundary's layer must follow what was drawn so far, so the open recording is closed first.
  if (child.isRepaintBoundary()) {
    stopRecordingIfNeeded();
    compositeChild(child, offset);
  } else if (child.wasRepaintBoundary_) {
    // It stopped being a boundary: its old layer must not be reused.
    child.layer_.reset();
    child.wasRepaintBoundary_ = false;
    child.paintWithContext(*this, offset);
  } else {
    child.paintWithContext(*this, offset);
  }
}

void PaintingContext::compositeChild(RenderObject& child, Offset offset) {
  // A clean boundary that already has a layer is not repainted; only its layer's offset is updated
  // and the layer is appended again.
  if (child.needsPaint_ || !child.layer_) repaintCompositedChild(child);
  // Takes the layer to be the OffsetLayer that repaintCompositedChild creates.
  auto* layer = static_cast<OffsetLayer*>(child.layer_.get());
  layer->offset = offset;
  container_.append(child.layer_.shared());
}

void PaintingContext::repaintCompositedChild(RenderObject& child) {
  auto* existing = dynamic_cast<OffsetLayer*>(child.layer_.get());
  // Reuses the child's OffsetLayer after dropping its old children, or makes a new one if the
  // child has none or has another kind.
  if (!existing) {
    child.layer_.set(std::make_shared<OffsetLayer>());
    existing = static_cast<OffsetLayer*>(child.layer_.get());
  } else {
    existing->removeAllChildren();
  }
  child.wasRepaintBoundary_ = true;
  PaintingContext ctx(*existing, child.paintBounds());
  // Paints at the origin, because the placement comes from the layer offset set in compositeChild.
  child.paintWithContext(ctx, Offset());
  ctx.stopRecordingIfNeeded();
}

void PaintingContext::addLayer(std::shared_ptr<Layer> layer) {
  stopRecordingIfNeeded();
  container_.append(std::move(layer));
}

void PaintingContext::pushLayer(const std::shared_ptr<ContainerLayer>& layer, const Painter& painter, Offset offset,
                                std::optional<Rect> childPaintBounds) {
  // Old children are dropped so that a reused layer holds only this frame's drawing.
  layer->removeAllChildren();
  stopRecordingIfNeeded();
  container_.append(layer);
  // The nested context draws into layer; its bounds fall back to this context's estimate.
  PaintingContext child(*layer, childPaintBounds.value_or(bounds_));
  painter(child, offset);
  child.stopRecordingIfNeeded();
}

namespace {
template <typename T>
std::shared_ptr<T> reuse(std::shared_ptr<T> old) {
  // Keeps the caller's layer from the last frame when there is one, otherwise makes a fresh one.
  return old ? std::move(old) : std::make_shared<T>();
}
}  // namespace

std::shared_ptr<ClipRectLayer> PaintingContext::pushClipRect(bool needsCompositing, Offset offset, const Rect& clip,
                                                             const Painter& painter, Clip clipBehavior,
                                                             std::shared_ptr<ClipRectLayer> oldLayer) {
  // Clip::none paints unclipped into this context and returns null, so no layer is kept.
  if (clipBehavior == Clip::none) {
    painter(*this, offset);
    return nullptr;
  }
  // The clip is relative to offset; the shifted rect is used for both the layer and the canvas
  // clip.
  Rect r = clip.shift(offset);
  if (needsCompositing) {
    auto layer = reuse(std::move(oldLayer));
    layer->clipRect = r;
    layer->clipBehavior = clipBehavior;
    pushLayer(layer, painter, offset, r);
    return layer;
  }
  canvas().save();
  // Any mode but hardEdge anti-aliases. antiAliasWithSaveLayer also opens a save layer over the
  // clip, so two restores follow the painter: the save layer is undone first, then the save.
  canvas().clipRect(r, ClipOp::intersect, clipBehavior != Clip::hardEdge);
  if (clipBehavior == Clip::antiAliasWithSaveLayer) canvas().saveLayer(r, Paint());
  painter(*this, offset);
  if (clipBehavior == Clip::antiAliasWithSaveLayer) canvas().restore();
  canvas().restore();
  return nullptr;
}

std::shared_ptr<ClipRRectLayer> PaintingContext::pushClipRRect(bool needsCompositing, Offset offset,
                                                               const Rect& bounds, const RRect& clip,
                                                               const Painter& painter, Clip clipBehavior,
                                                               std::shared_ptr<ClipRRectLayer> oldLayer) {
  if (clipBehavior == Clip::none) {
    painter(*this, offset);
    return nullptr;
  }
  RRect r = clip.shift(offset);
  if (needsCompositing) {
    auto layer = reuse(std::move(oldLayer));
    layer->clipRRect = r;
    layer->clipBehavior = clipBehavior;
    // The layer's child bounds are the shifted outer bounds, not the rounded clip itself.
    pushLayer(layer, painter, offset, bounds.shift(offset));
    return layer;
  }
  canvas().save();
  canvas().clipRRect(r, clipBehavior != Clip::hardEdge);
  if (clipBehavior == Clip::antiAliasWithSaveLayer) canvas().saveLayer(bounds.shift(offset), Paint());
  painter(*this, offset);
  if (clipBehavior == Clip::antiAliasWithSaveLayer) canvas().restore();
  canvas().restore();
  return nullptr;
}

std::shared_ptr<ClipRSuperellipseLayer> PaintingContext::pushClipRSuperellipse(
    bool needsCompositing, Offset offset, const Rect& bounds, const RRect& clip, const Painter& painter,
    Clip clipBehavior, std::shared_ptr<ClipRSuperellipseLayer> oldLayer) {
  if (clipBehavior == Clip::none) {
    painter(*this, offset);
    return nullptr;
  }
  RRect r = clip.shift(offset);
  if (needsCompositing) {
    auto layer = reuse(std::move(oldLayer));
    layer->clipRSuperellipse = r;
    layer->clipBehavior = clipBehavior;
    pushLayer(layer, painter, offset, bounds.shift(offset));
    return layer;
  }
  canvas().save();
  // Anti-aliased for any mode but hardEdge. No save layer is opened here, so one restore matches
  // the single save.
  canvas().clipRSuperellipse(r, clipBehavior != Clip::hardEdge);
  painter(*this, offset);
  canvas().restore();
  return nullptr;
}

std::shared_ptr<ClipPathLayer> PaintingContext::pushClipPath(bool needsCompositing, Offset offset, const Rect& bounds,
                                                             const Path& clip, const Painter& painter,
                                                             Clip clipBehavior,
                                                             std::shared_ptr<ClipPathLayer> oldLayer) {
  if (clipBehavior == Clip::none) {
    painter(*this, offset);
    return nullptr;
  }
  Path p = clip.shift(offset);
  if (needsCompositing) {
    auto layer = reuse(std::move(oldLayer));
    layer->clipPath = p;
    layer->clipBehavior = clipBehavior;
    pushLayer(layer, painter, offset, bounds.shift(offset));
    return layer;
  }
  canvas().save();
  canvas().clipPath(p, clipBehavior != Clip::hardEdge);
  painter(*this, offset);
  canvas().restore();
  return nullptr;
}

std::shared_ptr<TransformLayer> PaintingContext::pushTransform(bool needsCompositing, Offset offset,
                                                               const Matrix4& transform, const Painter& painter,
                                                               std::shared_ptr<TransformLayer> oldLayer) {
  // Conjugates transform by the offset so that it acts about the point at offset instead of the
  // origin. Example: with offset (10,20) and a 2x scale, (10,20) maps to itself and (11,20) maps
  // to (12,20).
  Matrix4 effective = Matrix4::translation(offset.dx, offset.dy) * transform * Matrix4::translation(-offset.dx, -offset.dy);
  if (needsCompositing) {
    auto layer = reuse(std::move(oldLayer));
    layer->transform = effective;
    // The offset is already inside the matrix, so the layer itself is not shifted.
    layer->offset = Offset();
    pushLayer(layer, painter, offset);
    return layer;
  }
  canvas().save();
  canvas().transform(effective);
  painter(*this, offset);
  canvas().restore();
  return nullptr;
}

std::shared_ptr<OpacityLayer> PaintingContext::pushOpacity(Offset offset, int alpha, const Painter& painter,
                                                           std::shared_ptr<OpacityLayer> oldLayer) {
  // Opacity always uses a layer. The offset goes on the layer and the painter gets the origin, so
  // children paint relative to the layer.
  auto layer = reuse(std::move(oldLayer));
  layer->alpha = alpha;
  layer->offset = offset;
  pushLayer(layer, painter, Offset());
  return layer;
}

std::shared_ptr<ColorFilterLayer> PaintingContext::pushColorFilter(Offset offset, const ColorFilter& filter,
                                                                   const Painter& painter,
                                                                   std::shared_ptr<ColorFilterLayer> oldLayer) {
  // Unlike opacity, the layer gets no offset and the painter receives offset unchanged.
  auto layer = reuse(std::move(oldLayer));
  layer->colorFilter = filter;
  pushLayer(layer, painter, offset);
  return layer;
}

}  // namespace ui

// Paints a render subtree into a container layer: drawing goes to a canvas
// of the current picture layer; repaint boundaries get their own layers and
// effects push layers (or clip the canvas when no compositing is needed).
// Made by the pipeline owner for each dirty repaint boundary. UI thread.
//
//   context.pushOpacity(offset, 128, [&](PaintingContext& c, Offset o) { c.paintChild(*child, o); }, opacityLayer);
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/engine/layer.h"
#include "platform/engine/picture.h"
#include "platform/toolkit/geometry.h"

namespace ui {

class RenderObject;

class PaintingContext {
 public:
  using Painter = std::function<void(PaintingContext&, Offset)>;

  PaintingContext(engine::ContainerLayer& container, Rect estimatedBounds);
  ~PaintingContext();
  PaintingContext(const PaintingContext&) = delete;
  PaintingContext& operator=(const PaintingContext&) = delete;

  engine::Canvas& canvas();
  Rect estimatedBounds() const { return bounds_; }
  void paintChild(RenderObject& child, Offset offset);
  void addLayer(std::shared_ptr<engine::Layer> layer);
  // Paints `painter` into `layer` (its old children dropped) and adds it.
  void pushLayer(const std::shared_ptr<engine::ContainerLayer>& layer, const Painter& painter, Offset offset,
                 std::optional<Rect> childPaintBounds = std::nullopt);

  // Each push returns the layer used, or null when the effect went to the
  // canvas; pass it back as oldLayer next frame so it is reused.
  std::shared_ptr<engine::ClipRectLayer> pushClipRect(bool needsCompositing, Offset offset, const Rect& clip,
                                                       const Painter& painter, engine::Clip clipBehavior,
                                                       std::shared_ptr<engine::ClipRectLayer> oldLayer);
  std::shared_ptr<engine::ClipRRectLayer> pushClipRRect(bool needsCompositing, Offset offset, const Rect& bounds,
                                                         const RRect& clip, const Painter& painter,
                                                         engine::Clip clipBehavior,
                                                         std::shared_ptr<engine::ClipRRectLayer> oldLayer);
  std::shared_ptr<engine::ClipRSuperellipseLayer> pushClipRSuperellipse(
      bool needsCompositing, Offset offset, const Rect& bounds, const RRect& clip, const Painter& painter,
      engine::Clip clipBehavior, std::shared_ptr<engine::ClipRSuperellipseLayer> oldLayer);
  std::shared_ptr<engine::ClipPathLayer> pushClipPath(bool needsCompositing, Offset offset, const Rect& bounds,
                                                       const engine::Path& clip, const Painter& painter,
                                                       engine::Clip clipBehavior,
                                                       std::shared_ptr<engine::ClipPathLayer> oldLayer);
  std::shared_ptr<engine::TransformLayer> pushTransform(bool needsCompositing, Offset offset, const Matrix4& transform,
                                                         const Painter& painter,
                                                         std::shared_ptr<engine::TransformLayer> oldLayer);
  std::shared_ptr<engine::OpacityLayer> pushOpacity(Offset offset, int alpha, const Painter& painter,
                                                     std::shared_ptr<engine::OpacityLayer> oldLayer);
  std::shared_ptr<engine::ColorFilterLayer> pushColorFilter(Offset offset, const engine::ColorFilter& filter,
                                                             const Painter& painter,
                                                             std::shared_ptr<engine::ColorFilterLayer> oldLayer);

  // Repaints a repaint boundary into its own layer, reusing the layer.
  static void repaintCompositedChild(RenderObject& child);
  void stopRecordingIfNeeded();

 private:
  void startRecording();
  void compositeChild(RenderObject& child, Offset offset);

  engine::ContainerLayer& container_;
  Rect bounds_;
  std::unique_ptr<engine::PictureRecorder> recorder_;
  std::unique_ptr<engine::Canvas> canvas_;
  std::shared_ptr<engine::PictureLayer> currentLayer_;
};

}  // namespace ui

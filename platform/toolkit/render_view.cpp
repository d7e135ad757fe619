/*
 * RenderView is the root of the render tree. It sizes itself to the configured logical size and
 * forces its child to exactly that size. Painting and hit testing go to the child, and
 * compositeFrame builds a scene from the root layer, or an empty scene before any layer exists.
 */
#include "platform/toolkit/render_view.h"

namespace ui {

void RenderView::setConfiguration(const ViewConfiguration& c) {
  if (configuration_ == c) return;
  configuration_ = c;
  markNeedsLayout();
}

void RenderView::layoutWithoutResize() {
  performLayout();
  endLayout();
}

void RenderView::performLayout() {
  setSize(configuration_.logicalSize);
  // Tight constraints leave the child no choice of size.
  if (child()) child()->layout(BoxConstraints::tight(configuration_.logicalSize));
}

void RenderView::paint(PaintingContext& context, Offset offset) {
  if (child()) context.paintChild(*child(), offset);
}

bool RenderView::hitTest(BoxHitTestResult& result, Offset position) {
  if (child()) child()->hitTest(result, position);
  // The view's own entry is added after the child's, so entries from deeper in the tree come
  // first. hitTest always reports a hit.
  result.add(HitTestEntry(this, position));
  return true;
}

std::unique_ptr<engine::Scene> RenderView::compositeFrame() {
  if (!layer()) {
    engine::SceneBuilder empty;
    return empty.build();
  }
  return layer()->buildScene();
}

}  // namespace ui

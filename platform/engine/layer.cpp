/*
 * Implements the layer tree: a ContainerLayer holds its children as shared_ptrs in a vector, and
 * each child keeps a raw pointer to its parent plus its own index, which sibling lookup and
 * removal use directly. Building a scene is a recursive walk: each layer pushes its effect on the
 * SceneBuilder, adds its children, then pops, so every push needs a matching pop. Leader and
 * follower layers communicate through a shared LayerLink that the leader writes during a build and
 * followers read.
 */
#include "platform/engine/layer.h"

#include <cmath>

namespace engine {

Layer::~Layer() = default;

Layer* Layer::nextSibling() const {
  // Relies on index_ matching the child's slot in its parent's children_, which append and
  // removeChild maintain.
  if (!parent_ || index_ + 1 >= parent_->children_.size()) return nullptr;
  return parent_->children_[index_ + 1].get();
}

Layer* Layer::previousSibling() const {
  if (!parent_ || index_ == 0) return nullptr;
  return parent_->children_[index_ - 1].get();
}

void Layer::remove() {
  if (parent_) parent_->removeChild(this);
}

ContainerLayer::~ContainerLayer() {
  // Children can outlive this container through other shared_ptrs, so their parent pointers are
  // cleared.
  for (auto& c : children_) c->parent_ = nullptr;
}

void ContainerLayer::append(std::shared_ptr<Layer> child) {
  if (!child) return;
  // A child already in a container, this one included, is detached first, so appending moves it to
  // the end and never adds it twice.
  child->remove();
  child->parent_ = this;
  child->index_ = children_.size();
  children_.push_back(std::move(child));
}

void ContainerLayer::removeChild(Layer* child) {
  std::size_t i = child->index_;
  // A layer not actually found at its recorded slot is ignored.
  if (i >= children_.size() || children_[i].get() != child) return;
  child->parent_ = nullptr;
  children_.erase(children_.begin() + std::ptrdiff_t(i));
  // Later siblings shift down one place, so their indices are renumbered from i.
  for (std::size_t k = i; k < children_.size(); ++k) children_[k]->index_ = k;
}

void ContainerLayer::removeAllChildren() {
  for (auto& c : children_) c->parent_ = nullptr;
  children_.clear();
}

void ContainerLayer::addChildrenToScene(SceneBuilder& b) {
  for (auto& c : children_) c->addToScene(b);
}

std::unique_ptr<Scene> ContainerLayer::buildScene() {
  SceneBuilder b;
  addToScene(b);
  return b.build();
}

void OffsetLayer::addToScene(SceneBuilder& b) {
  // A zero offset skips the push/pop pair.
  if (offset == Offset()) {
    addChildrenToScene(b);
    return;
  }
  b.pushOffset(offset.dx, offset.dy);
  addChildrenToScene(b);
  b.pop();
}

// Shifting by -bounds.topLeft puts the bounds' corner at the image origin; the pixel size rounds
// up, e.g. width 10.5 at ratio 2 gives 21 pixels.
Image OffsetLayer::toImageSync(const Rect& bounds, double pixelRatio) {
  SceneBuilder b;
  b.pushOffset(-bounds.left, -bounds.top);
  // The layer's own offset places it in its parent; the image is of its content.
  addChildrenToScene(b);
  b.pop();
  int w = int(std::ceil(bounds.width() * pixelRatio)), h = int(std::ceil(bounds.height() * pixelRatio));
  return b.build()->toImageSync(w, h, pixelRatio);
}

void TransformLayer::addToScene(SceneBuilder& b) {
  // Translation times transform: points are transformed first, then moved by offset.
  b.pushTransform(Matrix4::translation(offset.dx, offset.dy) * transform);
  addChildrenToScene(b);
  b.pop();
}

void OpacityLayer::addToScene(SceneBuilder& b) {
  if (alpha <= 0) return;  // fully transparent: nothing to draw
  // Full opacity behaves as a plain OffsetLayer, with no opacity group.
  if (alpha >= 255) {
    OffsetLayer::addToScene(b);
    return;
  }
  b.pushOpacity(alpha, offset);
  addChildrenToScene(b);
  b.pop();
}

void ColorFilterLayer::addToScene(SceneBuilder& b) {
  b.pushColorFilter(colorFilter);
  addChildrenToScene(b);
  b.pop();
}

void ImageFilterLayer::addToScene(SceneBuilder& b) {
  b.pushImageFilter(imageFilter, offset);
  addChildrenToScene(b);
  b.pop();
}

void ShaderMaskLayer::addToScene(SceneBuilder& b) {
  b.pushShaderMask(shader, maskRect, blendMode);
  addChildrenToScene(b);
  b.pop();
}

void BackdropFilterLayer::addToScene(SceneBuilder& b) {
  b.pushBackdropFilter(filter, blendMode);
  addChildrenToScene(b);
  b.pop();
}

void ClipRectLayer::addToScene(SceneBuilder& b) {
  b.pushClipRect(clipRect, clipBehavior);
  addChildrenToScene(b);
  b.pop();
}

void ClipRRectLayer::addToScene(SceneBuilder& b) {
  b.pushClipRRect(clipRRect, clipBehavior);
  addChildrenToScene(b);
  b.pop();
}

void ClipRSuperellipseLayer::addToScene(SceneBuilder& b) {
  b.pushClipRSuperellipse(clipRSuperellipse, clipBehavior);
  addChildrenToScene(b);
  b.pop();
}

void ClipPathLayer::addToScene(SceneBuilder& b) {
  b.pushClipPath(clipPath, clipBehavior);
  addChildrenToScene(b);
  b.pop();
}

LeaderLayer::~LeaderLayer() {
  // A gone leader unlinks its followers.
  if (link && link->leader_ == this) {
    link->leader_ = nullptr;
    link->leaderBuild_ = 0;
  }
}

void LeaderLayer::addToScene(SceneBuilder& b) {
  b.pushOffset(offset.dx, offset.dy);
  if (link) {
    // Records the leader's transform with its offset already pushed, and the build id that makes
    // hasLeader true.
    link->leader_ = this;
    link->leaderTransform_ = b.currentTransform();
    link->leaderBuild_ = b.buildId();
  }
  addChildrenToScene(b);
  b.pop();
}

void FollowerLayer::addToScene(SceneBuilder& b) {
  if (link && link->hasLeader()) {
    // Inverse of the follower's own transform times the leader's transform times linkedOffset
    // places children at the leader's origin plus linkedOffset; if the follower's transform cannot
    // be inverted, nothing is drawn.
    auto here = b.currentTransform().inverted();
    if (!here) return;
    lastTransform_ = *here * link->leaderTransform_ * Matrix4::translation(linkedOffset.dx, linkedOffset.dy);
  } else if (showWhenUnlinked) {
    // Without a leader, unlinkedOffset is relative to the follower's own position.
    lastTransform_ = Matrix4::translation(unlinkedOffset.dx, unlinkedOffset.dy);
  } else {
    return;
  }
  b.pushTransform(lastTransform_);
  addChildrenToScene(b);
  b.pop();
}

// The picture is added at zero offset; canvasBounds is not passed to the builder.
void PictureLayer::addToScene(SceneBuilder& b) { b.addPicture({}, picture); }

}  // namespace engine

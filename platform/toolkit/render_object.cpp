/*
 * Tracks dirty layout, compositing and paint state on render objects and drains it through
 * PipelineOwner. markNeedsLayout and markNeedsPaint climb from a node to the nearest relayout or
 * repaint boundary and queue that node on the owner; markNeedsCompositingBitsUpdate climbs to a
 * parentless node. Each flush sorts its queue by depth and skips nodes that are already clean or
 * belong to another owner. A frame runs flushLayout, then flushCompositingBits, then flushPaint.
 * adoptChild and dropChild keep parent pointers, depths and attachment in step, and attach replays
 * marks that were set while no owner was present.
 */
#include "platform/toolkit/render_object.h"

#include <algorithm>

#include "platform/toolkit/painting_context.h"

namespace ui {

void PipelineOwner::setRootNode(RenderObject* root) {
  if (root_ == root) return;
  // The old root leaves this owner, so its queued entries fail the owner check in the flush loops.
  if (root_) root_->detach();
  root_ = root;
  if (root_) {
    root_->attach(*this);
    // The root has no parent to lay it out, so it must be its own relayout boundary.
    root_->relayoutBoundary_ = true;
    // The first frame lays out and paints the whole tree.
    root_->needsLayout_ = true;
    root_->needsPaint_ = true;
    needsLayout_.push_back(root_);
    needsPaint_.push_back(root_);
    root_->needsCompositingBitsUpdate_ = true;
    needsCompositingBits_.push_back(root_);
    requestVisualUpdate();
  }
}

void PipelineOwner::flushLayout() {
  doingLayout_ = true;
  // Layout may dirty more nodes (layout builders); loop until none are left.
  while (!needsLayout_.empty()) {
    auto dirty = std::move(needsLayout_);
    needsLayout_.clear();
    // Shallowest first: laying out a parent lays out its dirty children, which then fail the
    // needsLayout test and are skipped.
    std::sort(dirty.begin(), dirty.end(), [](RenderObject* a, RenderObject* b) { return a->depth_ < b->depth_; });
    for (RenderObject* node : dirty)
      if (node->needsLayout_ && node->owner_ == this) node->layoutWithoutResize();
  }
  doingLayout_ = false;
}

void PipelineOwner::flushCompositingBits() {
  auto dirty = std::move(needsCompositingBits_);
  needsCompositingBits_.clear();
  std::sort(dirty.begin(), dirty.end(), [](RenderObject* a, RenderObject* b) { return a->depth_ < b->depth_; });
  for (RenderObject* node : dirty)
    if (node->needsCompositingBitsUpdate_ && node->owner_ == this) node->updateCompositingBits();
}

void PipelineOwner::flushPaint() {
  auto dirty = std::move(needsPaint_);
  needsPaint_.clear();
  // Deepest first, so a parent boundary picks up its children's new layers.
  std::sort(dirty.begin(), dirty.end(), [](RenderObject* a, RenderObject* b) { return a->depth_ > b->depth_; });
  for (RenderObject* node : dirty) {
    if (!node->needsPaint_ || node->owner_ != this) continue;
    // Only a repaint boundary with a layer, or the root, is repainted on its own; any other entry
    // is skipped.
    if ((node->layer_ && node->isRepaintBoundary()) || node == root_) PaintingContext::repaintCompositedChild(*node);
  }
}

RenderObject::RenderObject() = default;
RenderObject::~RenderObject() = default;

void RenderObject::attach(PipelineOwner& owner) {
  owner_ = &owner;
  // Marks made while detached are queued now.
  if (needsLayout_ && relayoutBoundary_) {
    // The flag is cleared first because markNeedsLayout returns at once while it is set.
    needsLayout_ = false;
    markNeedsLayout();
  }
  if (needsCompositingBitsUpdate_) {
    needsCompositingBitsUpdate_ = false;
    markNeedsCompositingBitsUpdate();
  }
  // Paint is queued again only for a node that already has a layer.
  if (needsPaint_ && layer_) {
    needsPaint_ = false;
    markNeedsPaint();
  }
  visitChildren([&owner](RenderObject& c) { c.attach(owner); });
}

void RenderObject::detach() {
  owner_ = nullptr;
  visitChildren([](RenderObject& c) { c.detach(); });
}

void RenderObject::setupParentData(RenderObject& child) {
  // A child that already has parent data keeps it.
  if (!child.parentData_) child.parentData_ = std::make_unique<ParentData>();
}

void RenderObject::adoptChild(RenderObject& child) {
  setupParentData(child);
  markNeedsLayout();
  markNeedsCompositingBitsUpdate();
  child.parent_ = this;
  child.depth_ = depth_ + 1;
  // The child's whole subtree is renumbered, each node taking its parent's depth plus one, which
  // the depth sorts in the flushes rely on.
  std::function<void(RenderObject&)> redepth = [&redepth](RenderObject& c) {
    if (c.parent_) c.depth_ = c.parent_->depth_ + 1;
    c.visitChildren(redepth);
  };
  child.visitChildren(redepth);
  if (owner_) child.attach(*owner_);
}

void RenderObject::dropChild(RenderObject& child) {
  // The dropped subtree loses its boundary flags, since they were decided under the old parent.
  child.cleanRelayoutBoundary();
  child.parentData_.reset();
  child.parent_ = nullptr;
  if (child.attached()) child.detach();
  markNeedsLayout();
  markNeedsCompositingBitsUpdate();
}

void RenderObject::cleanRelayoutBoundary() {
  if (!relayoutBoundary_) return;
  relayoutBoundary_ = false;
  visitChildren([](RenderObject& c) { c.cleanRelayoutBoundary(); });
}

void RenderObject::markNeedsLayout() {
  // When caches were dropped, the parent may have read them during its own layout, so it is
  // dirtied too, whether or not this node is a boundary.
  if (clearLayoutCaches() && parent_) {
    markParentNeedsLayout();
    return;
  }
  if (needsLayout_) return;
  needsLayout_ = true;
  // A node that is not a relayout boundary is laid out by its parent, so the mark moves up; only a
  // boundary or a parentless node is queued.
  if (!relayoutBoundary_ && parent_) {
    parent_->markNeedsLayout();
    return;
  }
  if (owner_) {
    owner_->needsLayout_.push_back(this);
    owner_->requestVisualUpdate();
  }
}

void RenderObject::markParentNeedsLayout() {
  needsLayout_ = true;
  if (parent_) parent_->markNeedsLayout();
}

bool RenderObject::beginLayout(bool constraintsChanged, bool parentUsesSize, bool tightConstraints) {
  // A node is a boundary when its parent ignores its size, its size depends only on constraints,
  // its constraints are tight, or it is the root; its own layout then cannot change the parent's.
  bool boundary = !parentUsesSize || sizedByParent() || tightConstraints || !parent_;
  // A clean node with unchanged constraints skips layout, but its boundary flag is still
  // refreshed.
  if (!needsLayout_ && !constraintsChanged) {
    if (boundary != relayoutBoundary_) relayoutBoundary_ = boundary;
    return false;
  }
  relayoutBoundary_ = boundary;
  return true;
}

void RenderObject::endLayout() {
  needsLayout_ = false;
  markNeedsPaint();
}

void RenderObject::invokeLayoutCallback(const std::function<void()>& callback) { callback(); }

void RenderObject::markNeedsPaint() {
  // A set flag means the enclosing boundary is already queued or about to be
  // painted whole.
  if (needsPaint_) return;
  needsPaint_ = true;
  // A boundary without a layer has nothing to repaint alone, so it passes the mark up like any
  // other node.
  if (isRepaintBoundary() && layer_) {
    if (owner_) {
      owner_->needsPaint_.push_back(this);
      owner_->requestVisualUpdate();
    }
  } else if (parent_) {
    parent_->markNeedsPaint();
  } else if (owner_) {
    owner_->needsPaint_.push_back(this);
    owner_->requestVisualUpdate();
  }
}

void RenderObject::markNeedsCompositingBitsUpdate() {
  if (needsCompositingBitsUpdate_) return;
  needsCompositingBitsUpdate_ = true;
  if (parent_) {
    parent_->markNeedsCompositingBitsUpdate();
    // By this point the parent's flag is set in either case, so a node with a parent always
    // returns here and only parentless nodes are queued.
    if (parent_->needsCompositingBitsUpdate_) return;
  }
  if (owner_) owner_->needsCompositingBits_.push_back(this);
}

void RenderObject::updateCompositingBits() {
  if (!needsCompositingBitsUpdate_) return;
  bool old = needsCompositing_;
  needsCompositing_ = false;
  // Children are settled first; any child that needs compositing makes this node need it too.
  visitChildren([this](RenderObject& c) {
    c.updateCompositingBits();
    if (c.needsCompositing_) needsCompositing_ = true;
  });
  if (isRepaintBoundary() || alwaysNeedsCompositing()) needsCompositing_ = true;
  needsCompositingBitsUpdate_ = false;
  // A change in compositing means the painted output must be redone.
  if (old != needsCompositing_) markNeedsPaint();
}

void RenderObject::paintWithContext(PaintingContext& context, Offset offset) {
  // needsPaint_ stays set, so the node is painted after its pending layout.
  if (needsLayout_) return;  // laid out later in this frame, painted then
  needsPaint_ = false;
  paint(context, offset);
}

Matrix4 RenderObject::getTransformTo(const RenderObject* ancestor) const {
  std::vector<const RenderObject*> chain;
  // The chain runs from this node up to, but not including, ancestor; with no ancestor it ends at
  // the root.
  for (const RenderObject* n = this; n && n != ancestor; n = n->parent_) chain.push_back(n);
  Matrix4 m;
  // From the top of the chain down: parent's transform for each child.
  for (std::size_t i = chain.size(); i-- > 1;) {
    const RenderObject* parent = chain[i];
    const RenderObject* child = chain[i - 1];
    Matrix4 step;
    parent->applyPaintTransform(const_cast<RenderObject&>(*child), step);
    m = m * step;
  }
  if (ancestor == nullptr && !chain.empty() && chain.back()->parent_ == nullptr) {
    // chain.back() is the root: nothing further.
  } else if (ancestor && !chain.empty()) {
    Matrix4 step;
    // The ancestor is left out of the chain, so its step for the topmost chain member is added in
    // front.
    ancestor->applyPaintTransform(const_cast<RenderObject&>(*chain.back()), step);
    m = step * m;
  }
  return m;
}

std::string RenderObject::toStringDeep(int indent) {
  // Two spaces per depth level, one line per node.
  std::string s(indent * 2, ' ');
  s += typeName();
  std::string d = describe();
  if (!d.empty()) s += " " + d;
  s += "\n";
  visitChildren([&](RenderObject& c) { s += c.toStringDeep(indent + 1); });
  return s;
}

}  // namespace ui

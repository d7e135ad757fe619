// The render tree's base: layout, paint and compositing state, dirty
// marking and the pipeline owner that flushes them in frame order. Render
// objects are owned by the elements that create them (or by the test that
// builds them); parents hold plain pointers to attached children. UI thread.
//
//   PipelineOwner owner;
//   owner.setRootNode(&view);
//   owner.flushLayout(); owner.flushCompositingBits(); owner.flushPaint();
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/layer.h"
#include "platform/toolkit/geometry.h"
#include "platform/toolkit/hit_test.h"

namespace ui {

class PaintingContext;
class PipelineOwner;
class RenderObject;

// Data a parent keeps on each child (its offset, flex factor, ...).
struct ParentData {
  virtual ~ParentData() = default;
};

class PipelineOwner {
 public:
  explicit PipelineOwner(std::function<void()> onNeedVisualUpdate = nullptr)
      : onNeedVisualUpdate_(std::move(onNeedVisualUpdate)) {}
  void setRootNode(RenderObject* root);
  RenderObject* rootNode() const { return root_; }
  void requestVisualUpdate() {
    if (onNeedVisualUpdate_) onNeedVisualUpdate_();
  }
  void flushLayout();
  void flushCompositingBits();
  void flushPaint();
  bool debugDoingLayout() const { return doingLayout_; }

 private:
  friend class RenderObject;
  RenderObject* root_ = nullptr;
  std::function<void()> onNeedVisualUpdate_;
  std::vector<RenderObject*> needsLayout_, needsCompositingBits_, needsPaint_;
  bool doingLayout_ = false;
};

class RenderObject : public HitTestTarget {
 public:
  RenderObject();
  ~RenderObject() override;
  RenderObject(const RenderObject&) = delete;
  RenderObject& operator=(const RenderObject&) = delete;

  RenderObject* parent() const { return parent_; }
  PipelineOwner* owner() const { return owner_; }
  bool attached() const { return owner_ != nullptr; }
  int depth() const { return depth_; }
  ParentData* parentData() const { return parentData_.get(); }
  template <typename T>
  T* parentDataAs() const {
    return static_cast<T*>(parentData_.get());
  }

  void setParentData(std::unique_ptr<ParentData> data) { parentData_ = std::move(data); }
  virtual void attach(PipelineOwner& owner);
  virtual void detach();
  virtual void visitChildren(const std::function<void(RenderObject&)>& visitor) {}
  // Gives the child its parent data; parents override to use their own kind.
  virtual void setupParentData(RenderObject& child);

  // Layout.
  bool needsLayout() const { return needsLayout_; }
  bool isRelayoutBoundary() const { return relayoutBoundary_; }
  void markNeedsLayout();
  void markParentNeedsLayout();
  // Whether layout depends only on constraints (the size is set before
  // performLayout, by performResize).
  virtual bool sizedByParent() const { return false; }
  // Re-runs layout with the last constraints, for relayout boundaries.
  virtual void layoutWithoutResize() = 0;
  // Lets a render object build during layout (layout builders).
  void invokeLayoutCallback(const std::function<void()>& callback);

  // Painting and compositing.
  virtual bool isRepaintBoundary() const { return false; }
  virtual bool alwaysNeedsCompositing() const { return false; }
  bool needsCompositing() const { return needsCompositing_; }
  bool needsPaint() const { return needsPaint_; }
  void markNeedsPaint();
  void markNeedsCompositingBitsUpdate();
  virtual void paint(PaintingContext& context, Offset offset) {}
  // The transform from this object's coordinates into a child's parent's.
  virtual void applyPaintTransform(RenderObject& child, Matrix4& transform) const {}
  virtual Rect paintBounds() const = 0;
  // The transform from this object's coordinates to `ancestor`'s (or the root's).
  Matrix4 getTransformTo(const RenderObject* ancestor) const;
  // The layer of a repaint boundary (an OffsetLayer) or of an effect.
  engine::ContainerLayer* layer() const { return layer_.get(); }
  void setLayer(std::shared_ptr<engine::ContainerLayer> l) { layer_.set(std::move(l)); }

  std::weak_ptr<void> liveness() override {
    if (!alive_) alive_ = std::make_shared<char>(0);
    return alive_;
  }
  virtual std::string typeName() const { return "RenderObject"; }
  std::string toStringDeep(int indent = 0);
  virtual std::string describe() const { return {}; }

 protected:
  void adoptChild(RenderObject& child);
  void dropChild(RenderObject& child);
  // Call at the start of a layout with new constraints: decides whether this
  // node is a relayout boundary, and whether layout can be skipped.
  bool beginLayout(bool constraintsChanged, bool parentUsesSize, bool tightConstraints);
  void endLayout();
  virtual void performLayout() = 0;
  virtual void performResize() {}
  void clearNeedsPaint() { needsPaint_ = false; }
  // Drops cached layout answers (intrinsics, dry layout); true when there
  // were some, as the parent may then have depended on them.
  virtual bool clearLayoutCaches() { return false; }

 private:
  friend class PipelineOwner;
  friend class PaintingContext;
  void updateCompositingBits();
  void paintWithContext(PaintingContext& context, Offset offset);
  void cleanRelayoutBoundary();

  RenderObject* parent_ = nullptr;
  PipelineOwner* owner_ = nullptr;
  int depth_ = 0;
  std::unique_ptr<ParentData> parentData_;
  bool needsLayout_ = true;
  bool relayoutBoundary_ = false;
  bool needsPaint_ = true;
  bool needsCompositing_ = false;
  bool needsCompositingBitsUpdate_ = false;
  bool wasRepaintBoundary_ = false;
  engine::LayerHandle<engine::ContainerLayer> layer_;
  std::shared_ptr<char> alive_;
};

}  // namespace ui

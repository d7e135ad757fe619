// The composited layer tree the toolkit paints into. Container layers own
// their children; walk them by firstChild / nextSibling / parent. Layers are
// shared so render objects can keep theirs across frames (LayerHandle) and
// only update their properties. addToScene is called on every scene build.
// UI thread only.
//
//   auto root = std::make_shared<OffsetLayer>();
//   root->append(std::make_shared<PictureLayer>(pic));
//   Image img = root->toImageSync(Rect::fromLTWH(0, 0, 100, 100));
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine/paint.h"
#include "platform/engine/path.h"
#include "platform/engine/picture.h"
#include "platform/engine/scene.h"

namespace engine {

class ContainerLayer;

class Layer {
 public:
  virtual ~Layer();
  Layer() = default;
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  ContainerLayer* parent() const { return parent_; }
  Layer* nextSibling() const;
  Layer* previousSibling() const;
  void remove();
  virtual void addToScene(SceneBuilder& builder) = 0;
  virtual const char* typeName() const = 0;

 private:
  friend class ContainerLayer;
  ContainerLayer* parent_ = nullptr;
  std::size_t index_ = 0;
};

class ContainerLayer : public Layer {
 public:
  ~ContainerLayer() override;
  void append(std::shared_ptr<Layer> child);
  void removeAllChildren();
  Layer* firstChild() const { return children_.empty() ? nullptr : children_.front().get(); }
  Layer* lastChild() const { return children_.empty() ? nullptr : children_.back().get(); }
  std::size_t childCount() const { return children_.size(); }
  void addToScene(SceneBuilder& builder) override { addChildrenToScene(builder); }
  const char* typeName() const override { return "ContainerLayer"; }
  std::unique_ptr<Scene> buildScene();

 protected:
  void addChildrenToScene(SceneBuilder& builder);

 private:
  friend class Layer;
  void removeChild(Layer* child);
  std::vector<std::shared_ptr<Layer>> children_;
};

class OffsetLayer : public ContainerLayer {
 public:
  explicit OffsetLayer(Offset offset = {}) : offset(offset) {}
  Offset offset;
  void addToScene(SceneBuilder& b) override;
  const char* typeName() const override { return "OffsetLayer"; }
  // Renders this subtree's `bounds` (in this layer's coordinates) into an image.
  Image toImageSync(const Rect& bounds, double pixelRatio = 1);
};

class TransformLayer : public OffsetLayer {
 public:
  explicit TransformLayer(Matrix4 transform = {}, Offset offset = {}) : OffsetLayer(offset), transform(transform) {}
  Matrix4 transform;
  void addToScene(SceneBuilder& b) override;
  const char* typeName() const override { return "TransformLayer"; }
};

class OpacityLayer : public OffsetLayer {
 public:
  explicit OpacityLayer(int alpha = 255, Offset offset = {}) : OffsetLayer(offset), alpha(alpha) {}
  int alpha;
  void addToScene(SceneBuilder& b) override;
  const char* typeName() const override { return "OpacityLayer"; }
};

class ColorFilterLayer : public ContainerLayer {
 public:
  explicit ColorFilterLayer(ColorFilter filter = {}) : colorFilter(filter) {}
  ColorFilter colorFilter;
  void addToScene(SceneBuilder& b) override;
  const char* typeName() const override { return "ColorFilterLayer"; }
};

class ImageFilterLayer : public OffsetLayer {
 public:
  explicit ImageFilterLayer(ImageFilter filter = {}, Offset offset = {}) : OffsetLayer(offset), imageFilter(filter) {}
  ImageFilter imageFilter;
  void addToScene(SceneBuilder& b) override;
  const char* typeName() const override { return "ImageFilterLayer"; }
};

class ShaderMaskLayer : public ContainerLayer {
 public:
  std::shared_ptr<const Gradient> shader;
  Rect maskRect;
  BlendMode blendMode = BlendMode::modulate;
  void addToScene(SceneBuilder& b) override;
  const char* typeName() const override { return "ShaderMaskLayer"; }
};

class BackdropFilterLayer : public ContainerLayer {
 public:
  explicit BackdropFilterLayer(ImageFilter filter = {}, BlendMode mode = BlendMode::srcOver)
      : filter(filter), blendMode(mode) {}
  ImageFilter filter;
  BlendMode blendMode;
  void addToScene(SceneBuilder& b) override;
  const char* typeName() const override { return "BackdropFilterLayer"; }
};

class ClipRectLayer : public ContainerLayer {
 public:
  explicit ClipRectLayer(Rect r = {}, Clip clip = Clip::hardEdge) : clipRect(r), clipBehavior(clip) {}
  Rect clipRect;
  Clip clipBehavior;
  void addToScene(SceneBuilder& b) override;
  const char* typeName() const override { return "ClipRectLayer"; }
};

class ClipRRectLayer : public ContainerLayer {
 public:
  explicit ClipRRectLayer(RRect r = {}, Clip clip = Clip::antiAlias) : clipRRect(r), clipBehavior(clip) {}
  RRect clipRRect;
  Clip clipBehavior;
  void addToScene(SceneBuilder& b) override;
  const char* typeName() const override { return "ClipRRectLayer"; }
};

class ClipRSuperellipseLayer : public ContainerLayer {
 public:
  explicit ClipRSuperellipseLayer(RRect r = {}, Clip clip = Clip::antiAlias) : clipRSuperellipse(r), clipBehavior(clip) {}
  RRect clipRSuperellipse;
  Clip clipBehavior;
  void addToScene(SceneBuilder& b) override;
  const char* typeName() const override { return "ClipRSuperellipseLayer"; }
};

class ClipPathLayer : public ContainerLayer {
 public:
  explicit ClipPathLayer(Path p = {}, Clip clip = Clip::antiAlias) : clipPath(std::move(p)), clipBehavior(clip) {}
  Path clipPath;
  Clip clipBehavior;
  void addToScene(SceneBuilder& b) override;
  const char* typeName() const override { return "ClipPathLayer"; }
};

// Connects a leader with the followers drawn relative to it.
class LayerLink {
 public:
  bool hasLeader() const { return leaderBuild_ != 0; }
  // The leader's transform to the scene origin, from the latest build that
  // added it.
  const Matrix4& leaderTransform() const { return leaderTransform_; }
  Size leaderSize;

 private:
  friend class LeaderLayer;
  friend class FollowerLayer;
  const void* leader_ = nullptr;
  Matrix4 leaderTransform_;
  std::uint64_t leaderBuild_ = 0;
};

class LeaderLayer : public ContainerLayer {
 public:
  LeaderLayer(std::shared_ptr<LayerLink> link, Offset offset = {}) : link(std::move(link)), offset(offset) {}
  ~LeaderLayer() override;
  std::shared_ptr<LayerLink> link;
  Offset offset;
  void addToScene(SceneBuilder& b) override;
  const char* typeName() const override { return "LeaderLayer"; }
};

// Draws its children where the leader is, shifted by linkedOffset; without
// a leader, at unlinkedOffset when showWhenUnlinked, else not at all. A
// follower added before its leader in the same build uses the leader's
// previous position.
class FollowerLayer : public ContainerLayer {
 public:
  explicit FollowerLayer(std::shared_ptr<LayerLink> link) : link(std::move(link)) {}
  std::shared_ptr<LayerLink> link;
  bool showWhenUnlinked = true;
  Offset unlinkedOffset, linkedOffset;
  void addToScene(SceneBuilder& b) override;
  const char* typeName() const override { return "FollowerLayer"; }
  // The transform applied in the latest build, for hit testing.
  const Matrix4& lastTransform() const { return lastTransform_; }

 private:
  Matrix4 lastTransform_;
};

class PictureLayer : public Layer {
 public:
  explicit PictureLayer(std::shared_ptr<const Picture> picture = nullptr, Rect canvasBounds = {})
      : picture(std::move(picture)), canvasBounds(canvasBounds) {}
  std::shared_ptr<const Picture> picture;
  Rect canvasBounds;
  void addToScene(SceneBuilder& b) override;
  const char* typeName() const override { return "PictureLayer"; }
};

// Keeps a layer alive across frames for the render object that owns it.
template <typename T>
class LayerHandle {
 public:
  T* get() const { return layer_.get(); }
  T* operator->() const { return layer_.get(); }
  explicit operator bool() const { return layer_ != nullptr; }
  const std::shared_ptr<T>& shared() const { return layer_; }
  void set(std::shared_ptr<T> l) { layer_ = std::move(l); }
  void reset() { layer_.reset(); }
  // The held layer, made on first use.
  template <typename... A>
  T* getOrCreate(A&&... args) {
    if (!layer_) layer_ = std::make_shared<T>(std::forward<A>(args)...);
    return layer_.get();
  }

 private:
  std::shared_ptr<T> layer_;
};

}  // namespace engine

// Scene building: layers push and pop effects and add pictures; the result
// is a Scene, itself flattened into one picture for the rasteriser. Used on
// the UI thread for one frame at a time.
//
//   SceneBuilder b;
//   b.pushOpacity(128); b.addPicture({}, pic); b.pop();
//   Image img = b.build()->toImageSync(100, 100);
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine/image.h"
#include "platform/engine/paint.h"
#include "platform/engine/path.h"
#include "platform/engine/picture.h"

namespace engine {

class Scene {
 public:
  explicit Scene(std::shared_ptr<const Picture> picture) : picture_(std::move(picture)) {}
  const std::shared_ptr<const Picture>& picture() const { return picture_; }
  Image toImageSync(int width, int height, double pixelRatio = 1) const;

 private:
  std::shared_ptr<const Picture> picture_;
};

class SceneBuilder {
 public:
  SceneBuilder();
  ~SceneBuilder();

  void pushOffset(double dx, double dy);
  void pushTransform(const Matrix4& m);
  void pushOpacity(int alpha, Offset offset = {});
  void pushColorFilter(const ColorFilter& filter);
  void pushImageFilter(const ImageFilter& filter, Offset offset = {});
  void pushBackdropFilter(const ImageFilter& filter, BlendMode mode = BlendMode::srcOver);
  // Children are drawn, then the shader (in maskRect's own coordinates) is
  // blended over them.
  void pushShaderMask(std::shared_ptr<const Gradient> shader, const Rect& maskRect, BlendMode mode);
  void pushClipRect(const Rect& r, Clip clip = Clip::antiAlias);
  void pushClipRRect(const RRect& r, Clip clip = Clip::antiAlias);
  void pushClipRSuperellipse(const RRect& r, Clip clip = Clip::antiAlias);
  void pushClipPath(const Path& p, Clip clip = Clip::antiAlias);
  void addPicture(Offset offset, std::shared_ptr<const Picture> picture);
  void pop();

  // The transform from the current position to the scene's origin.
  const Matrix4& currentTransform() const { return transforms_.back(); }
  // Distinguishes builds, so links can tell this frame's leaders from stale ones.
  std::uint64_t buildId() const { return id_; }

  std::unique_ptr<Scene> build();

 private:
  enum class Kind { plain, layer, shaderMask };
  struct Entry {
    Kind kind;
    std::shared_ptr<const Gradient> shader;
    Rect maskRect;
    BlendMode mode;
  };
  void pushEntry(Kind kind, const Matrix4& m);

  std::unique_ptr<PictureRecorder> recorder_;
  std::unique_ptr<Canvas> canvas_;
  std::vector<Entry> stack_;
  std::vector<Matrix4> transforms_;
  std::uint64_t id_;
};

}  // namespace engine

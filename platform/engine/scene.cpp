/*
 * Records pushed effects and pictures into one picture. Each push opens canvas save or layer state
 * and adds an Entry plus a cumulative transform. Pop closes what the matching push opened, chosen
 * by the entry's Kind. Build pops whatever is still open and ends the recording into a Scene.
 * stack_ and transforms_ move together, so transforms_ holds one matrix more than stack_.
 */
#include "platform/engine/scene.h"

#include <atomic>
#include <cmath>

#include "platform/engine/raster.h"

namespace engine {

namespace {
// Atomic, so builders on different threads still get distinct ids.
std::atomic<std::uint64_t> nextBuildId{1};
}

Image Scene::toImageSync(int width, int height, double pixelRatio) const {
  return renderPicture(*picture_, width, height, pixelRatio);
}

// transforms_ starts at the identity so currentTransform has a value before any push.
SceneBuilder::SceneBuilder()
    : recorder_(std::make_unique<PictureRecorder>()), canvas_(std::make_unique<Canvas>(*recorder_)),
      transforms_{Matrix4()}, id_(nextBuildId++) {}

SceneBuilder::~SceneBuilder() = default;

// m is post-multiplied onto the running product: pushOffset(10, 0) then pushOffset(0, 5) leaves
// translation(10, 5) on top.
void SceneBuilder::pushEntry(Kind kind, const Matrix4& m) {
  stack_.push_back({kind, nullptr, {}, BlendMode::srcOver});
  transforms_.push_back(transforms_.back() * m);
}

void SceneBuilder::pushOffset(double dx, double dy) {
  canvas_->save();
  canvas_->translate(dx, dy);
  pushEntry(Kind::plain, Matrix4::translation(dx, dy));
}

void SceneBuilder::pushTransform(const Matrix4& m) {
  canvas_->save();
  canvas_->transform(m);
  pushEntry(Kind::plain, m);
}

// A save for the translation plus a layer composited at the paint's alpha, hence Kind::layer and
// two restores in pop.
void SceneBuilder::pushOpacity(int alpha, Offset offset) {
  canvas_->save();
  canvas_->translate(offset.dx, offset.dy);
  Paint p(Color::fromARGB(alpha, 0, 0, 0));
  canvas_->saveLayer(std::nullopt, p);
  pushEntry(Kind::layer, Matrix4::translation(offset.dx, offset.dy));
}

// Only one saveLayer and no separate save, so Kind::plain and a single restore; the identity keeps
// transforms_ in step with stack_.
void SceneBuilder::pushColorFilter(const ColorFilter& filter) {
  Paint p;
  p.colorFilter = filter;
  canvas_->saveLayer(std::nullopt, p);
  pushEntry(Kind::plain, Matrix4());
}

void SceneBuilder::pushImageFilter(const ImageFilter& filter, Offset offset) {
  canvas_->save();
  canvas_->translate(offset.dx, offset.dy);
  Paint p;
  p.imageFilter = filter;
  canvas_->saveLayer(std::nullopt, p);
  pushEntry(Kind::layer, Matrix4::translation(offset.dx, offset.dy));
}

void SceneBuilder::pushBackdropFilter(const ImageFilter& filter, BlendMode mode) {
  Paint p;
  p.blendMode = mode;
  canvas_->saveLayerWithBackdrop(std::nullopt, p, filter);
  pushEntry(Kind::plain, Matrix4());
}

// The mask itself is drawn in pop, after the children are recorded, so the entry keeps shader,
// rect and mode until then.
void SceneBuilder::pushShaderMask(std::shared_ptr<const Gradient> shader, const Rect& maskRect, BlendMode mode) {
  canvas_->saveLayer(std::nullopt, Paint());
  pushEntry(Kind::shaderMask, Matrix4());
  stack_.back().shader = std::move(shader);
  stack_.back().maskRect = maskRect;
  stack_.back().mode = mode;
}

namespace {
// With Clip::none no clip is made, so this value only matters for the other modes.
bool aa(Clip c) { return c != Clip::hardEdge; }
}  // namespace

// antiAliasWithSaveLayer adds a layer bounded by the clip on top of the save, which needs a second
// restore.
void SceneBuilder::pushClipRect(const Rect& r, Clip clip) {
  canvas_->save();
  if (clip != Clip::none) canvas_->clipRect(r, ClipOp::intersect, aa(clip));
  if (clip == Clip::antiAliasWithSaveLayer) canvas_->saveLayer(r, Paint());
  pushEntry(clip == Clip::antiAliasWithSaveLayer ? Kind::layer : Kind::plain, Matrix4());
}

void SceneBuilder::pushClipRRect(const RRect& r, Clip clip) {
  canvas_->save();
  if (clip != Clip::none) canvas_->clipRRect(r, aa(clip));
  if (clip == Clip::antiAliasWithSaveLayer) canvas_->saveLayer(r.rect, Paint());
  pushEntry(clip == Clip::antiAliasWithSaveLayer ? Kind::layer : Kind::plain, Matrix4());
}

void SceneBuilder::pushClipRSuperellipse(const RRect& r, Clip clip) {
  canvas_->save();
  if (clip != Clip::none) canvas_->clipRSuperellipse(r, aa(clip));
  if (clip == Clip::antiAliasWithSaveLayer) canvas_->saveLayer(r.rect, Paint());
  pushEntry(clip == Clip::antiAliasWithSaveLayer ? Kind::layer : Kind::plain, Matrix4());
}

void SceneBuilder::pushClipPath(const Path& p, Clip clip) {
  canvas_->save();
  if (clip != Clip::none) canvas_->clipPath(p, aa(clip));
  if (clip == Clip::antiAliasWithSaveLayer) canvas_->saveLayer(p.getBounds(), Paint());
  pushEntry(clip == Clip::antiAliasWithSaveLayer ? Kind::layer : Kind::plain, Matrix4());
}

void SceneBuilder::addPicture(Offset offset, std::shared_ptr<const Picture> picture) {
  if (!picture) return;
  // A zero offset skips the save/translate/restore round trip.
  if (offset == Offset()) {
    canvas_->drawPicture(std::move(picture));
    return;
  }
  canvas_->save();
  canvas_->translate(offset.dx, offset.dy);
  canvas_->drawPicture(std::move(picture));
  canvas_->restore();
}

// Extra pops are ignored; the entry is copied because pop_back destroys it.
void SceneBuilder::pop() {
  if (stack_.empty()) return;
  Entry e = stack_.back();
  stack_.pop_back();
  transforms_.pop_back();
  switch (e.kind) {
    case Kind::plain:
      canvas_->restore();
      break;
    case Kind::layer:
      canvas_->restore();
      canvas_->restore();
      break;
    // Translated to maskRect's corner so the shader works in the rect's own coordinates; the first
    // restore undoes that translation, the second composites the layer.
    case Kind::shaderMask: {
      Paint p;
      p.shader = e.shader;
      p.blendMode = e.mode;
      canvas_->save();
      canvas_->translate(e.maskRect.left, e.maskRect.top);
      canvas_->drawRect(Rect(0, 0, e.maskRect.width(), e.maskRect.height()), p);
      canvas_->restore();
      canvas_->restore();
      break;
    }
  }
}

// canvas_ is null afterwards, so build must be the last call on a builder.
std::unique_ptr<Scene> SceneBuilder::build() {
  while (!stack_.empty()) pop();
  canvas_.reset();
  return std::make_unique<Scene>(recorder_->endRecording());
}

}  // namespace engine

/*
 * Records canvas calls as a list of typed operations and replays them to any CanvasReceiver. The
 * ENGINE_CANVAS_OPS macro list generates the op variant, the name table and the replay dispatch,
 * and both replay and opType treat a variant index as the CanvasOpType value. Constructing a
 * Canvas attaches empty op storage to its recorder. Each call then appends an op and widens the
 * recorder's bounds estimate through the tracked transform. endRecording moves the storage into a
 * shared Picture, with those bounds as its cull rect.
 */
#include "platform/engine/picture.h"

#include <cmath>
#include <sstream>
#include <variant>
#include <vector>

#include "platform/engine/paragraph.h"

namespace engine {

struct Picture::Ops {
// One alternative per op type in macro-list order, with monostate last; the replay switch skips
// monostate through its default case.
#define ENGINE_OP_TYPE(name) name##Op,
  using Op = std::variant<ENGINE_CANVAS_OPS(ENGINE_OP_TYPE) std::monostate>;
#undef ENGINE_OP_TYPE
  std::vector<Op> list;
};

namespace {

// Maps each op struct to its CanvasOpType; the specialisations are generated from the macro list
// below.
template <typename T>
struct OpTypeOf;
#define ENGINE_OP_TRAIT(name) \
  template <>                 \
  struct OpTypeOf<name##Op> { static constexpr CanvasOpType value = CanvasOpType::name; };
ENGINE_CANVAS_OPS(ENGINE_OP_TRAIT)
#undef ENGINE_OP_TRAIT

}  // namespace

// Returns the macro name as written, e.g. "DrawRect", and "?" for a value outside the list.
const char* canvasOpName(CanvasOpType type) {
  switch (type) {
#define ENGINE_OP_NAME(name) \
  case CanvasOpType::name:   \
    return #name;
    ENGINE_CANVAS_OPS(ENGINE_OP_NAME)
#undef ENGINE_OP_NAME
  }
  return "?";
}

Picture::Picture(std::unique_ptr<Ops> ops, Rect cullRect) : ops_(std::move(ops)), cullRect_(cullRect) {}
Picture::~Picture() = default;

// The get_if index equals the case label, so each op reaches its matching on<Name> handler, in
// recording order.
void Picture::replay(CanvasReceiver& r) const {
  for (const auto& op : ops_->list) {
    switch (op.index()) {
#define ENGINE_OP_DISPATCH(name)                                            \
  case std::size_t(CanvasOpType::name):                                      \
    r.on##name(*std::get_if<std::size_t(CanvasOpType::name)>(&op));          \
    break;
      ENGINE_CANVAS_OPS(ENGINE_OP_DISPATCH)
#undef ENGINE_OP_DISPATCH
      default:
        break;
    }
  }
}

std::size_t Picture::opCount() const { return ops_->list.size(); }
// at() throws std::out_of_range for an index past the end.
CanvasOpType Picture::opType(std::size_t i) const { return CanvasOpType(ops_->list.at(i).index()); }

PictureRecorder::PictureRecorder() = default;
PictureRecorder::~PictureRecorder() = default;

// Throws when no Canvas has started a recording, which includes a second call after a successful
// one. The storage moves into the picture, leaving the recorder free for a new Canvas. A recording
// that drew nothing gets a default Rect as its cull rect.
std::shared_ptr<const Picture> PictureRecorder::endRecording() {
  if (!ops_) throw std::logic_error("endRecording without a canvas recording");
  Rect cull = bounds_.value_or(Rect());
  bounds_.reset();
  return std::make_shared<const Picture>(std::move(ops_), cull);
}

// The recorder must not already hold storage, which limits it to one canvas per recording. The
// canvas keeps a reference, so the recorder must outlive it.
Canvas::Canvas(PictureRecorder& recorder) : rec_(recorder) {
  if (rec_.ops_) throw std::logic_error("recorder already has a canvas");
  rec_.ops_ = std::make_unique<Picture::Ops>();
}

#define REC(...) rec_.ops_->list.emplace_back(__VA_ARGS__)

// Maps a local rect through the current transform and unions it into the recorder's bounds; the
// first draw sets them outright.
void Canvas::grow(const Rect& local) {
  Rect r = matrices_.back().transformRect(local);
  rec_.bounds_ = rec_.bounds_ ? rec_.bounds_->expandToInclude(r) : r;
}

void Canvas::save() {
  REC(SaveOp{});
  // Each save level duplicates the current matrix so that restore can drop back to it; matrices_
  // and saveCount_ grow and shrink together.
  matrices_.push_back(matrices_.back());
  ++saveCount_;
}

void Canvas::saveLayer(std::optional<Rect> bounds, const Paint& paint) {
  REC(SaveLayerOp{bounds, paint, std::nullopt});
  matrices_.push_back(matrices_.back());
  ++saveCount_;
}

void Canvas::saveLayerWithBackdrop(std::optional<Rect> bounds, const Paint& paint, const ImageFilter& backdrop) {
  REC(SaveLayerOp{bounds, paint, backdrop});
  matrices_.push_back(matrices_.back());
  ++saveCount_;
}

void Canvas::restore() {
  if (saveCount_ <= 1) return;  // unbalanced restores are ignored, as on a real canvas
  REC(RestoreOp{});
  matrices_.pop_back();
  --saveCount_;
}

// Counts below 1 are treated as 1, so the base level is never popped. E.g. a count of 0 at save
// count 3 performs two restores.
void Canvas::restoreToCount(int count) {
  while (saveCount_ > std::max(1, count)) restore();
}

void Canvas::translate(double dx, double dy) {
  REC(TranslateOp{dx, dy});
  // Post-multiplying applies the new step in the current local space, matching the order in which
  // replay applies the ops.
  matrices_.back() = matrices_.back() * Matrix4::translation(dx, dy);
}
void Canvas::scale(double sx, double sy) {
  REC(ScaleOp{sx, sy});
  matrices_.back() = matrices_.back() * Matrix4::scaling(sx, sy);
}
void Canvas::rotate(double radians) {
  REC(RotateOp{radians});
  matrices_.back() = matrices_.back() * Matrix4::rotationZ(radians);
}
void Canvas::transform(const Matrix4& m) {
  REC(TransformOp{m});
  matrices_.back() = matrices_.back() * m;
}

// Clips are recorded but do not shrink the bounds estimate.
void Canvas::clipRect(const Rect& r, ClipOp op, bool aa) { REC(ClipRectOp{r, op, aa}); }
void Canvas::clipRRect(const RRect& r, bool aa) { REC(ClipRRectOp{r, aa}); }
// Recorded as a path clip, so replay sees a ClipPathOp rather than a dedicated op.
void Canvas::clipRSuperellipse(const RRect& r, bool aa) {
  Path p;
  p.addRSuperellipse(r);
  clipPath(p, aa);
}
void Canvas::clipPath(const Path& p, bool aa) { REC(ClipPathOp{p, aa}); }

namespace {
// How far drawing can spill past its geometry: the full stroke width (at least 1) for strokes,
// plus three blur sigmas. E.g. stroke width 4 with a blur sigma of 2 gives 10.
double strokeOutset(const Paint& p) {
  double out = p.style == PaintingStyle::stroke ? std::max(1.0, p.strokeWidth) : 0;
  if (p.maskFilter) out += p.maskFilter->sigma * 3;
  return out;
}
// A practically unbounded area, for ops that cover the whole clip.
constexpr Rect kEverywhere(-1e9, -1e9, 1e9, 1e9);
}  // namespace

void Canvas::drawPaint(const Paint& paint) { REC(DrawPaintOp{paint}); grow(kEverywhere); }
void Canvas::drawColor(Color c, BlendMode mode) { REC(DrawColorOp{c, mode}); grow(kEverywhere); }
void Canvas::drawLine(Offset a, Offset b, const Paint& paint) {
  REC(DrawLineOp{a, b, paint});
  grow(Rect(std::min(a.dx, b.dx), std::min(a.dy, b.dy), std::max(a.dx, b.dx), std::max(a.dy, b.dy))
           .inflate(strokeOutset(paint)));
}
void Canvas::drawRect(const Rect& r, const Paint& paint) { REC(DrawRectOp{r, paint}); grow(r.inflate(strokeOutset(paint))); }
void Canvas::drawRRect(const RRect& r, const Paint& paint) {
  REC(DrawRRectOp{r, paint});
  grow(r.rect.inflate(strokeOutset(paint)));
}
void Canvas::drawRSuperellipse(const RRect& r, const Paint& paint) {
  Path p;
  p.addRSuperellipse(r);
  drawPath(p, paint);
}
void Canvas::drawDRRect(const RRect& o, const RRect& i, const Paint& paint) {
  REC(DrawDRRectOp{o, i, paint});
  grow(o.rect.inflate(strokeOutset(paint)));
}
void Canvas::drawOval(const Rect& r, const Paint& paint) { REC(DrawOvalOp{r, paint}); grow(r.inflate(strokeOutset(paint))); }
void Canvas::drawCircle(Offset c, double radius, const Paint& paint) {
  REC(DrawCircleOp{c, radius, paint});
  grow(Rect::fromCircle(c, radius).inflate(strokeOutset(paint)));
}
void Canvas::drawArc(const Rect& r, double s, double w, bool useCenter, const Paint& paint) {
  REC(DrawArcOp{r, s, w, useCenter, paint});
  grow(r.inflate(strokeOutset(paint)));
}
void Canvas::drawPath(const Path& p, const Paint& paint) {
  REC(DrawPathOp{p, paint});
  grow(p.getBounds().inflate(strokeOutset(paint)));
}
void Canvas::drawImage(const Image& image, Offset o, const Paint& paint) {
  REC(DrawImageOp{image, o, paint});
  grow(Rect::fromLTWH(o.dx, o.dy, image.width(), image.height()));
}
void Canvas::drawImageRect(const Image& image, const Rect& src, const Rect& dst, const Paint& paint) {
  REC(DrawImageRectOp{image, src, dst, paint});
  grow(dst);
}
void Canvas::drawParagraph(std::shared_ptr<const Paragraph> paragraph, Offset o) {
  if (!paragraph) return;
  // The bounds are read before the pointer is moved into the op.
  Rect r = Rect::fromLTWH(o.dx, o.dy, paragraph->width(), paragraph->height());
  REC(DrawParagraphOp{std::move(paragraph), o});
  grow(r);
}
void Canvas::drawShadow(const Path& path, Color color, double elevation, bool transparentOccluder) {
  REC(DrawShadowOp{path, color, elevation, transparentOccluder});
  // A shadow's spread is estimated as twice its elevation around the path bounds.
  grow(path.getBounds().inflate(elevation * 2));
}
void Canvas::drawPicture(std::shared_ptr<const Picture> picture) {
  if (!picture) return;
  // A nested picture adds its own cull rect, mapped through the current transform.
  Rect r = picture->cullRect();
  REC(DrawPictureOp{std::move(picture)});
  grow(r);
}

#undef REC

}  // namespace engine

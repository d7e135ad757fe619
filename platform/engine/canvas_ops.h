// The canvas operation set, declared once. ENGINE_CANVAS_OPS lists every
// operation; the op structs below carry its arguments. The list generates the
// op enum, the receiver interface, the picture's storage and its dispatch, and
// the op names of the text dump, so adding an operation is one line here plus
// its struct and each receiver's handler.
//
// Receivers run on the thread that replays the picture.
#pragma once

#include <memory>
#include <optional>

#include "platform/engine/geometry.h"
#include "platform/engine/image.h"
#include "platform/engine/paint.h"
#include "platform/engine/path.h"

#define ENGINE_CANVAS_OPS(X) \
  X(Save)                    \
  X(SaveLayer)               \
  X(Restore)                 \
  X(Translate)               \
  X(Scale)                   \
  X(Rotate)                  \
  X(Transform)               \
  X(ClipRect)                \
  X(ClipRRect)               \
  X(ClipPath)                \
  X(DrawPaint)               \
  X(DrawColor)               \
  X(DrawLine)                \
  X(DrawRect)                \
  X(DrawRRect)               \
  X(DrawDRRect)              \
  X(DrawOval)                \
  X(DrawCircle)              \
  X(DrawArc)                 \
  X(DrawPath)                \
  X(DrawImage)               \
  X(DrawImageRect)           \
  X(DrawParagraph)           \
  X(DrawShadow)              \
  X(DrawPicture)

namespace engine {

class Paragraph;
class Picture;

struct SaveOp {};
// A layer composited on restore with the paint's opacity, blend mode and
// filters; `backdrop` filters what was drawn beneath before the layer's
// content goes on top.
struct SaveLayerOp {
  std::optional<Rect> bounds;
  Paint paint;
  std::optional<ImageFilter> backdrop;
};
struct RestoreOp {};
struct TranslateOp { double dx, dy; };
struct ScaleOp { double sx, sy; };
struct RotateOp { double radians; };
struct TransformOp { Matrix4 matrix; };
struct ClipRectOp { Rect rect; ClipOp op; bool antiAlias; };
struct ClipRRectOp { RRect rrect; bool antiAlias; };
struct ClipPathOp { Path path; bool antiAlias; };
struct DrawPaintOp { Paint paint; };
struct DrawColorOp { Color color; BlendMode mode; };
struct DrawLineOp { Offset p1, p2; Paint paint; };
struct DrawRectOp { Rect rect; Paint paint; };
struct DrawRRectOp { RRect rrect; Paint paint; };
struct DrawDRRectOp { RRect outer, inner; Paint paint; };
struct DrawOvalOp { Rect rect; Paint paint; };
struct DrawCircleOp { Offset center; double radius; Paint paint; };
struct DrawArcOp { Rect rect; double startAngle, sweepAngle; bool useCenter; Paint paint; };
struct DrawPathOp { Path path; Paint paint; };
struct DrawImageOp { Image image; Offset offset; Paint paint; };
struct DrawImageRectOp { Image image; Rect src, dst; Paint paint; };
struct DrawParagraphOp { std::shared_ptr<const Paragraph> paragraph; Offset offset; };
// A material-like shadow of a path lifted to `elevation` above the canvas.
struct DrawShadowOp { Path path; Color color; double elevation; bool transparentOccluder; };
struct DrawPictureOp { std::shared_ptr<const Picture> picture; };

enum class CanvasOpType {
#define ENGINE_OP_ENUM(name) name,
  ENGINE_CANVAS_OPS(ENGINE_OP_ENUM)
#undef ENGINE_OP_ENUM
};

const char* canvasOpName(CanvasOpType type);

// Replays a picture. The rasteriser and the test dumper are receivers.
class CanvasReceiver {
 public:
  virtual ~CanvasReceiver() = default;
#define ENGINE_OP_VISIT(name) virtual void on##name(const name##Op& op) = 0;
  ENGINE_CANVAS_OPS(ENGINE_OP_VISIT)
#undef ENGINE_OP_VISIT
};

}  // namespace engine

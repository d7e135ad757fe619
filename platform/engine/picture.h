// Recorded drawing. A PictureRecorder hands out a Canvas; ending the
// recording yields an immutable Picture, shared by the layers that hold it
// and safe to replay from any thread. Canvas calls only record.
//
//   PictureRecorder rec;
//   Canvas canvas(rec);
//   canvas.drawRect(Rect::fromLTWH(0, 0, 10, 10), Paint(Color(0xffff0000)));
//   std::shared_ptr<const Picture> pic = rec.endRecording();
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/engine/canvas_ops.h"

namespace engine {

class Picture {
 public:
  struct Ops;  // defined where the op storage lives
  explicit Picture(std::unique_ptr<Ops> ops, Rect cullRect);
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  void replay(CanvasReceiver& receiver) const;
  std::size_t opCount() const;
  CanvasOpType opType(std::size_t index) const;
  // The area drawn into, as far as the recorder could tell.
  Rect cullRect() const { return cullRect_; }
  // One line per operation, nested pictures indented; for tests and debugging.
  std::string dump() const;

 private:
  std::unique_ptr<Ops> ops_;
  Rect cullRect_;
};

class PictureRecorder {
 public:
  PictureRecorder();
  ~PictureRecorder();
  PictureRecorder(const PictureRecorder&) = delete;
  PictureRecorder& operator=(const PictureRecorder&) = delete;

  bool isRecording() const { return ops_ != nullptr; }
  std::shared_ptr<const Picture> endRecording();

 private:
  friend class Canvas;
  std::unique_ptr<Picture::Ops> ops_;
  std::optional<Rect> bounds_;
};

class Canvas {
 public:
  // Starts a recording on the recorder; one canvas per recording.
  explicit Canvas(PictureRecorder& recorder);

  void save();
  void saveLayer(std::optional<Rect> bounds, const Paint& paint);
  void saveLayerWithBackdrop(std::optional<Rect> bounds, const Paint& paint, const ImageFilter& backdrop);
  void restore();
  void restoreToCount(int count);
  int getSaveCount() const { return saveCount_; }

  void translate(double dx, double dy);
  void scale(double sx, double sy);
  void scale(double s) { scale(s, s); }
  void rotate(double radians);
  void transform(const Matrix4& m);

  void clipRect(const Rect& r, ClipOp op = ClipOp::intersect, bool doAntiAlias = true);
  void clipRRect(const RRect& r, bool doAntiAlias = true);
  void clipRSuperellipse(const RRect& r, bool doAntiAlias = true);
  void clipPath(const Path& p, bool doAntiAlias = true);

  void drawPaint(const Paint& paint);
  void drawColor(Color c, BlendMode mode = BlendMode::srcOver);
  void drawLine(Offset p1, Offset p2, const Paint& paint);
  void drawRect(const Rect& r, const Paint& paint);
  void drawRRect(const RRect& r, const Paint& paint);
  void drawRSuperellipse(const RRect& r, const Paint& paint);
  void drawDRRect(const RRect& outer, const RRect& inner, const Paint& paint);
  void drawOval(const Rect& r, const Paint& paint);
  void drawCircle(Offset c, double radius, const Paint& paint);
  void drawArc(const Rect& r, double startAngle, double sweepAngle, bool useCenter, const Paint& paint);
  void drawPath(const Path& p, const Paint& paint);
  void drawImage(const Image& image, Offset offset, const Paint& paint);
  void drawImageRect(const Image& image, const Rect& src, const Rect& dst, const Paint& paint);
  void drawParagraph(std::shared_ptr<const Paragraph> paragraph, Offset offset);
  void drawShadow(const Path& path, Color color, double elevation, bool transparentOccluder);
  void drawPicture(std::shared_ptr<const Picture> picture);

 private:
  void grow(const Rect& deviceLocal);
  PictureRecorder& rec_;
  int saveCount_ = 1;
  // Current transform, tracked only to estimate the cull rect.
  std::vector<Matrix4> matrices_{Matrix4()};
};

}  // namespace engine

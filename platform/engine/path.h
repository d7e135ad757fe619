// A vector path: contours of lines and cubic curves, with a fill rule.
// Arcs, ovals, rounded rectangles and quadratic curves are turned into cubics
// as they are added, so every consumer handles four verbs. A value type.
//
//   Path p; p.moveTo(0, 0); p.lineTo(10, 0); p.lineTo(5, 8); p.close();
#pragma once

#include <vector>

#include "platform/engine/geometry.h"

namespace engine {

enum class PathFillType { nonZero, evenOdd };
enum class PathOperation { union_, intersect, difference };

class Path {
 public:
  enum class Verb : unsigned char { move, line, cubic, close };

  PathFillType fillType = PathFillType::nonZero;

  void moveTo(double x, double y);
  void lineTo(double x, double y);
  void quadraticBezierTo(double x1, double y1, double x2, double y2);
  void cubicTo(double x1, double y1, double x2, double y2, double x3, double y3);
  // Appends an elliptical arc of `rect`; angles in radians, clockwise from +x.
  void arcTo(const Rect& rect, double startAngle, double sweepAngle, bool forceMoveTo);
  void addArc(const Rect& rect, double startAngle, double sweepAngle) { arcTo(rect, startAngle, sweepAngle, true); }
  void addRect(const Rect& r);
  void addOval(const Rect& r);
  void addRRect(const RRect& r);
  // Corners of continuous curvature, as a squircle-like shape.
  void addRSuperellipse(const RRect& r);
  void addPath(const Path& other, Offset offset);
  void close();

  bool isEmpty() const { return verbs_.empty(); }
  Rect getBounds() const;
  Path shift(Offset o) const;
  Path transform(const Matrix4& m) const;
  // Inside test honouring the fill type; curves are flattened.
  bool contains(Offset p) const;
  // Boolean combination of two filled paths.
  static Path combine(PathOperation op, const Path& a, const Path& b);

  const std::vector<Verb>& verbs() const { return verbs_; }
  const std::vector<Offset>& points() const { return points_; }
  bool operator==(const Path&) const = default;

 private:
  std::vector<Verb> verbs_;
  std::vector<Offset> points_;  // 1 per move/line, 3 per cubic
  Offset current_, start_;
  bool open_ = false;
};

}  // namespace engine

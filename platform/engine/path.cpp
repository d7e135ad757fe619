/*
 * Builds paths as a list of verbs with a parallel point list: each move and line adds one point
 * and each cubic adds three, so every reader walks both lists with a single index. moveTo and
 * close toggle an open flag, and a line or cubic added with no open contour first starts one at
 * the current pen point. Quadratics, arcs, ovals and rounded shapes are all turned into cubics as
 * they are added. Containment and boolean operations convert to a QPainterPath and back, while
 * transforms map every stored point.
 */
#include "platform/engine/path.h"

#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace engine {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

// Starts a new contour, so both the pen and the point that close() returns to move here. Two calls
// in a row leave two move verbs.
void Path::moveTo(double x, double y) {
  verbs_.push_back(Verb::move);
  points_.push_back({x, y});
  current_ = start_ = {x, y};
  open_ = true;
}

void Path::lineTo(double x, double y) {
  // With no open contour (a fresh path, or one just closed) the segment would have no start, so
  // one is begun at the pen. After close() that is the previous contour's start point.
  if (!open_) moveTo(current_.dx, current_.dy);
  verbs_.push_back(Verb::line);
  points_.push_back({x, y});
  current_ = {x, y};
}

void Path::quadraticBezierTo(double x1, double y1, double x2, double y2) {
  Offset p0 = current_;
  // Degree elevation: each cubic control lies two thirds of the way from an end point toward the
  // quadratic control. E.g. from (0,0) with control (3,3) to (6,0), the cubic controls are (2,2)
  // and (4,2).
  cubicTo(p0.dx + 2.0 / 3 * (x1 - p0.dx), p0.dy + 2.0 / 3 * (y1 - p0.dy), x2 + 2.0 / 3 * (x1 - x2),
          y2 + 2.0 / 3 * (y1 - y2), x2, y2);
}

void Path::cubicTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  if (!open_) moveTo(current_.dx, current_.dy);
  verbs_.push_back(Verb::cubic);
  points_.push_back({x1, y1});
  points_.push_back({x2, y2});
  points_.push_back({x3, y3});
  current_ = {x3, y3};
}

// Angles are measured from the rect's +x axis, and a positive sweep turns toward +y. The arc's
// first point either starts a new contour or is joined to the pen by a straight line.
void Path::arcTo(const Rect& rect, double start, double sweep, bool forceMoveTo) {
  Offset c = rect.center();
  double rx = rect.width() / 2, ry = rect.height() / 2;
  auto at = [&](double a) { return Offset(c.dx + rx * std::cos(a), c.dy + ry * std::sin(a)); };
  Offset first = at(start);
  if (forceMoveTo || !open_)
    moveTo(first.dx, first.dy);
  else
    lineTo(first.dx, first.dy);
  // A zero sweep still leaves the move or line to the start point.
  if (sweep == 0) return;
  // Each cubic covers at most a quarter turn; the small tolerance keeps an exact multiple from
  // rounding up to an extra segment. A full turn of 2π gives 4 segments, and a sweep of 1.6 rad
  // gives 2.
  int segments = int(std::ceil(std::abs(sweep) / (kPi / 2) - 1e-9));
  double step = sweep / segments;
  // Standard handle length for a cubic approximating a circular arc of this step; a quarter turn
  // gives about 0.5523.
  double k = 4.0 / 3.0 * std::tan(step / 4);
  double a = start;
  for (int i = 0; i < segments; ++i) {
    double b = a + step;
    Offset p0 = at(a), p3 = at(b);
    // Ellipse tangents at a and b (the derivative of the point function), so each handle follows
    // the curve's direction at its end.
    Offset d0(-rx * std::sin(a), ry * std::cos(a)), d1(-rx * std::sin(b), ry * std::cos(b));
    cubicTo(p0.dx + k * d0.dx, p0.dy + k * d0.dy, p3.dx - k * d1.dx, p3.dy - k * d1.dy, p3.dx, p3.dy);
    a = b;
  }
}

// Corners are visited top-left, top-right, bottom-right, bottom-left, which is clockwise on a
// y-down screen when left < right and top < bottom.
void Path::addRect(const Rect& r) {
  moveTo(r.left, r.top);
  lineTo(r.right, r.top);
  lineTo(r.right, r.bottom);
  lineTo(r.left, r.bottom);
  close();
}

void Path::addOval(const Rect& r) {
  // forceMoveTo makes each oval its own contour, even when another contour is still open.
  arcTo(r, 0, 2 * kPi, true);
  close();
}

void Path::addRRect(const RRect& in) {
  // Works from the radii returned by scaledRadii, not the input's. Each corner arc uses a box
  // twice the radius in size, set into that corner.
  RRect r = in.scaledRadii();
  const Rect& b = r.rect;
  moveTo(b.left + r.tl.x, b.top);
  lineTo(b.right - r.tr.x, b.top);
  // A corner with a zero radius on either axis gets no arc, so the next lineTo runs through the
  // sharp corner. Each arc starts where the previous line ended, so arcTo adds a zero-length line
  // before it.
  if (r.tr.x > 0 && r.tr.y > 0)
    arcTo(Rect(b.right - 2 * r.tr.x, b.top, b.right, b.top + 2 * r.tr.y), -kPi / 2, kPi / 2, false);
  lineTo(b.right, b.bottom - r.br.y);
  if (r.br.x > 0 && r.br.y > 0)
    arcTo(Rect(b.right - 2 * r.br.x, b.bottom - 2 * r.br.y, b.right, b.bottom), 0, kPi / 2, false);
  lineTo(b.left + r.bl.x, b.bottom);
  if (r.bl.x > 0 && r.bl.y > 0)
    arcTo(Rect(b.left, b.bottom - 2 * r.bl.y, b.left + 2 * r.bl.x, b.bottom), kPi / 2, kPi / 2, false);
  lineTo(b.left, b.top + r.tl.y);
  if (r.tl.x > 0 && r.tl.y > 0)
    arcTo(Rect(b.left, b.top, b.left + 2 * r.tl.x, b.top + 2 * r.tl.y), kPi, kPi / 2, false);
  close();
}

void Path::addRSuperellipse(const RRect& in) {
  // Each corner starts its curve further out than a circular arc would and
  // pulls the handles in, so curvature ramps up smoothly from the edge.
  RRect r = in.scaledRadii();
  const Rect& b = r.rect;
  constexpr double reach = 1.28, pull = 0.2;
  // A corner's extent is reach times its radius, capped at half the side. E.g. a radius of 10 on a
  // 100-wide side gives 12.8, while a radius of 50 gives 64, capped to 50.
  auto ext = [&](double rad, double extent) { return std::min(rad * reach, extent / 2); };
  double tlx = ext(r.tl.x, b.width()), tly = ext(r.tl.y, b.height());
  double trx = ext(r.tr.x, b.width()), try_ = ext(r.tr.y, b.height());
  double brx = ext(r.br.x, b.width()), bry = ext(r.br.y, b.height());
  double blx = ext(r.bl.x, b.width()), bly = ext(r.bl.y, b.height());
  moveTo(b.left + tlx, b.top);
  lineTo(b.right - trx, b.top);
  // Both handles sit on the edges at pull times the extent from the true corner, so the curve
  // leaves each edge tangent to it. E.g. trx 12.8 puts the first handle 2.56 left of the right
  // edge.
  cubicTo(b.right - trx * pull, b.top, b.right, b.top + try_ * pull, b.right, b.top + try_);
  lineTo(b.right, b.bottom - bry);
  cubicTo(b.right, b.bottom - bry * pull, b.right - brx * pull, b.bottom, b.right - brx, b.bottom);
  lineTo(b.left + blx, b.bottom);
  cubicTo(b.left + blx * pull, b.bottom, b.left, b.bottom - bly * pull, b.left, b.bottom - bly);
  lineTo(b.left, b.top + tly);
  cubicTo(b.left, b.top + tly * pull, b.left + tlx * pull, b.top, b.left + tlx, b.top);
  close();
}

// Replays the other path's verbs through this path's own builders with every point offset, so the
// same auto-start and close rules apply. The other path's fill type is not copied.
void Path::addPath(const Path& other, Offset o) {
  std::size_t pi = 0;
  for (Verb v : other.verbs_) {
    switch (v) {
      case Verb::move: moveTo(other.points_[pi].dx + o.dx, other.points_[pi].dy + o.dy); ++pi; break;
      case Verb::line: lineTo(other.points_[pi].dx + o.dx, other.points_[pi].dy + o.dy); ++pi; break;
      case Verb::cubic:
        cubicTo(other.points_[pi].dx + o.dx, other.points_[pi].dy + o.dy, other.points_[pi + 1].dx + o.dx,
                other.points_[pi + 1].dy + o.dy, other.points_[pi + 2].dx + o.dx, other.points_[pi + 2].dy + o.dy);
        pi += 3;
        break;
      case Verb::close: close(); break;
    }
  }
}

// A second close, or a close with no open contour, adds nothing.
void Path::close() {
  if (!open_) return;
  verbs_.push_back(Verb::close);
  // The pen returns to the contour start, so a following lineTo or cubicTo auto-starts a new
  // contour there.
  current_ = start_;
  open_ = false;
}

// Boxes every stored point, cubic control points included, so a curve can give a box larger than
// the drawn shape. An empty path gives a default Rect.
Rect Path::getBounds() const {
  if (points_.empty()) return {};
  Rect r(points_[0].dx, points_[0].dy, points_[0].dx, points_[0].dy);
  for (Offset p : points_) r = r.expandToInclude(Rect(p.dx, p.dy, p.dx, p.dy));
  return r;
}

Path Path::shift(Offset o) const { return transform(Matrix4::translation(o.dx, o.dy)); }

// Maps every point, and also the pen and contour start, so building can continue in the mapped
// space. Control points are mapped like end points, which keeps cubics exact under affine maps.
Path Path::transform(const Matrix4& m) const {
  Path p = *this;
  for (Offset& pt : p.points_) pt = m.transformPoint(pt);
  p.current_ = m.transformPoint(current_);
  p.start_ = m.transformPoint(start_);
  return p;
}

namespace {

// Walks the verbs and points in lockstep, using the same per-verb point counts as the stored
// layout.
QPainterPath toQt(const Path& p) {
  QPainterPath q;
  q.setFillRule(p.fillType == PathFillType::evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
  const auto& pts = p.points();
  std::size_t i = 0;
  for (Path::Verb v : p.verbs()) {
    switch (v) {
      case Path::Verb::move: q.moveTo(pts[i].dx, pts[i].dy); ++i; break;
      case Path::Verb::line: q.lineTo(pts[i].dx, pts[i].dy); ++i; break;
      case Path::Verb::cubic:
        q.cubicTo(pts[i].dx, pts[i].dy, pts[i + 1].dx, pts[i + 1].dy, pts[i + 2].dx, pts[i + 2].dy);
        i += 3;
        break;
      case Path::Verb::close: q.closeSubpath(); break;
    }
  }
  return q;
}

// Qt stores a curve as a CurveTo element followed by two elements holding the second control point
// and the end point, so all three are read and skipped together. A curve with fewer than two
// following elements is dropped.
Path fromQt(const QPainterPath& q) {
  Path p;
  p.fillType = q.fillRule() == Qt::OddEvenFill ? PathFillType::evenOdd : PathFillType::nonZero;
  for (int i = 0; i < q.elementCount(); ++i) {
    QPainterPath::Element e = q.elementAt(i);
    if (e.isMoveTo()) {
      p.moveTo(e.x, e.y);
    } else if (e.isLineTo()) {
      p.lineTo(e.x, e.y);
    } else if (e.isCurveTo() && i + 2 < q.elementCount()) {
      QPainterPath::Element c2 = q.elementAt(i + 1), end = q.elementAt(i + 2);
      p.cubicTo(e.x, e.y, c2.x, c2.y, end.x, end.y);
      i += 2;
    }
  }
  return p;
}

}  // namespace

// Goes through the Qt conversion, so the fill rule is mapped exactly as in toQt.
bool Path::contains(Offset pt) const { return toQt(*this).contains(QPointF(pt.dx, pt.dy)); }

// The result's fill type comes from the fill rule of Qt's result path. The final return only runs
// for an op outside the enum.
Path Path::combine(PathOperation op, const Path& a, const Path& b) {
  QPainterPath qa = toQt(a), qb = toQt(b);
  switch (op) {
    case PathOperation::union_: return fromQt(qa.united(qb));
    case PathOperation::intersect: return fromQt(qa.intersected(qb));
    case PathOperation::difference: return fromQt(qa.subtracted(qb));
  }
  return {};
}

}  // namespace engine

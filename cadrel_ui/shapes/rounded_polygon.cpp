/*
 * Turns a vertex list into a rounded polygon. Each vertex becomes a RoundedCorner that knows how
 * far along its two sides its rounding and smoothing would reach. fromVertices shrinks those
 * reaches side by side so that neighbours fit, asks each corner for its cubics and links
 * consecutive corners with straight edges. The constructor flattens the features into one closed
 * cubic chain, which calculateBounds, and so normalized(), reads.
 */
#include "cadrel_ui/shapes/rounded_polygon.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "cadrel_ui/shapes/utils.h"

namespace cadrel {
namespace {

// Solves p0 + d0 t on the line through p1 with direction d1; taking the dot product with d1 turned
// by 90 removes the other line's parameter. E.g. p0 (0,0), d0 (1,0), p1 (2,5) and d1 (0,1) give t
// = -2 / -1 = 2, so (2, 0).
std::optional<Point> lineIntersection(Point p0, Point d0, Point p1, Point d1) {
  const Point rotatedD1 = d1.rotate90();
  const double den = d0.dotProduct(rotatedD1);
  if (std::abs(den) < distanceTolerance) return std::nullopt;
  const double num = (p1 - p0).dotProduct(rotatedD1);
  // Also parallel when the denominator is tiny next to the numerator.
  if (std::abs(den) < distanceTolerance * std::abs(num)) return std::nullopt;
  return p0 + d0 * (num / den);
}

// One corner while a polygon is built from vertices.
class RoundedCorner {
 public:
  RoundedCorner(Point prevVertex, Point vertex, Point nextVertex, CornerRounding rounding)
      : prevVertex_(prevVertex), vertex_(vertex), nextVertex_(nextVertex), rounding_(rounding) {
    const Point toPrev = prevVertex - vertex;
    const Point toNext = nextVertex - vertex;
    const double lenPrev = toPrev.getDistance();
    const double lenNext = toNext.getDistance();
    // A side of zero length leaves the cut and the radius at 0, which getCubics turns into a
    // single point.
    if (lenPrev > 0 && lenNext > 0) {
      d1_ = toPrev / lenPrev;
      d2_ = toNext / lenNext;
      cornerRadius_ = rounding.radius;
      smoothing_ = rounding.smoothing;
      cosAngle_ = d1_.dotProduct(d2_);
      sinAngle_ = std::sqrt(1 - cosAngle_ * cosAngle_);
      // A NaN sine (rounding error) is not above the limit either.
      expectedRoundCut_ = sinAngle_ > angleEpsilon ? cornerRadius_ * (cosAngle_ + 1) / sinAngle_ : 0;
    }
  }

  double expectedRoundCut() const { return expectedRoundCut_; }
  double smoothing() const { return smoothing_; }
  double expectedCut() const { return (1 + smoothing_) * expectedRoundCut_; }

  std::vector<Cubic> getCubics(double allowedCut0, double allowedCut1) {
    // The arguments are the room on the side before the vertex and the side after it; the round
    // part must fit the smaller.
    const double allowedCut = std::min(allowedCut0, allowedCut1);
    if (expectedRoundCut_ < distanceTolerance || allowedCut < distanceTolerance ||
        cornerRadius_ < distanceTolerance) {
      center_ = vertex_;
      return {Cubic::straightLine(vertex_.x, vertex_.y, vertex_.x, vertex_.y)};
    }
    const double actualRoundCut = std::min(allowedCut, expectedRoundCut_);
    const double actualSmoothing0 = calculateActualSmoothingValue(allowedCut0);
    const double actualSmoothing1 = calculateActualSmoothingValue(allowedCut1);
    // The radius shrinks by the same ratio as the cut, so the circle still touches both sides;
    // e.g. an expected cut of 0.2, an allowed cut of 0.1 and r = 0.2 give 0.1.
    const double actualR = cornerRadius_ * actualRoundCut / expectedRoundCut_;
    // The radius meets the side at a right angle at the tangent point, so the centre's distance
    // along the bisector follows from Pythagoras.
    const double centerDistance = std::sqrt(actualR * actualR + actualRoundCut * actualRoundCut);
    center_ = vertex_ + ((d1_ + d2_) / 2).getDirection() * centerDistance;
    const Point circleIntersection0 = vertex_ + d1_ * actualRoundCut;
    const Point circleIntersection2 = vertex_ + d2_ * actualRoundCut;
    const Cubic flanking0 = computeFlankingCurve(actualRoundCut, actualSmoothing0, vertex_, prevVertex_,
                                                 circleIntersection0, circleIntersection2, center_, actualR);
    // Built from the next side like flanking0, then reversed so that the three cubics run from the
    // previous side, through the arc, to the next side.
    const Cubic flanking2 = computeFlankingCurve(actualRoundCut, actualSmoothing1, vertex_, nextVertex_,
                                                 circleIntersection2, circleIntersection0, center_, actualR)
                                .reverse();
    return {flanking0,
            Cubic::circularArc(center_.x, center_.y, flanking0.anchor1X(), flanking0.anchor1Y(), flanking2.anchor0X(),
                               flanking2.anchor0Y()),
            flanking2};
  }

 private:
  // Room goes to the rounding first and to smoothing only after that.
  double calculateActualSmoothingValue(double allowedCut) const {
    // E.g. a round cut of 0.1, a full cut of 0.15 and smoothing of 0.5: room of 0.125 gives 0.5 *
    // 0.025 / 0.05 = 0.25, and room of 0.1 or less gives 0.
    if (allowedCut > expectedCut()) return smoothing_;
    if (allowedCut > expectedRoundCut_) {
      return smoothing_ * (allowedCut - expectedRoundCut_) / (expectedCut() - expectedRoundCut_);
    }
    return 0;
  }

  static Cubic computeFlankingCurve(double actualRoundCut, double actualSmoothing, Point corner, Point sideStart,
                                    Point circlePoint, Point farCirclePoint, Point circleCenter, double actualR) {
    // The curve starts (1 + smoothing) round cuts along the side. It ends on the circle, moved
    // from the tangent point toward the far one by the smoothing. Both inner control points lie on
    // the side line, and the last one also lies on the circle's tangent at the end.
    const Point sideDirection = (sideStart - corner).getDirection();
    const Point curveStart = corner + sideDirection * actualRoundCut * (1 + actualSmoothing);
    const Point p = interpolate(circlePoint, (circlePoint + farCirclePoint) / 2, actualSmoothing);
    const Point curveEnd = circleCenter + directionVector(p.x - circleCenter.x, p.y - circleCenter.y) * actualR;
    const Point circleTangent = (curveEnd - circleCenter).rotate90();
    // With smoothing 0, the tangent at the end runs along the side, so lineIntersection finds no
    // point and the tangent point is used.
    const Point anchorEnd = lineIntersection(sideStart, sideDirection, curveEnd, circleTangent).value_or(circlePoint);
    const Point anchorStart = (curveStart + anchorEnd * 2) / 3;
    return Cubic::fromPoints(curveStart, anchorStart, anchorEnd, curveEnd);
  }

  Point prevVertex_;
  Point vertex_;
  Point nextVertex_;
  CornerRounding rounding_;
  Point d1_;
  Point d2_;
  double cornerRadius_ = 0;
  double smoothing_ = 0;
  double cosAngle_ = 0;
  double sinAngle_ = 0;
  double expectedRoundCut_ = 0;
  Point center_;
};

// True when the cross product of the incoming and outgoing edges is positive, so the answer
// depends on winding, and collinear counts as not convex; e.g. (0,0), (1,0), (1,1) gives 1.
bool convex(Point previous, Point current, Point next) {
  const Point a = current - previous;
  const Point b = next - current;
  return a.x * b.y - a.y * b.x > 0;
}

}  // namespace

RoundedPolygon RoundedPolygon::fromVertices(const std::vector<double>& vertices, CornerRounding rounding,
                                            const std::optional<std::vector<CornerRounding>>& perVertexRounding,
                                            double centerX, double centerY) {
  if (vertices.size() < 6) throw ShapeArgumentError("Polygons must have at least 3 vertices.");
  if (vertices.size() % 2 == 1) throw ShapeArgumentError("The vertices array should have even size.");
  const std::size_t n = vertices.size() / 2;
  if (perVertexRounding && perVertexRounding->size() != n) {
    throw ShapeArgumentError(
        "perVertexRounding list should be either null or the same size as the number of vertices (vertices.size / "
        "2).");
  }
  auto vertex = [&](std::size_t i) { return Point{vertices[2 * i], vertices[2 * i + 1]}; };

  std::vector<RoundedCorner> corners;
  corners.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    corners.emplace_back(vertex((i + n - 1) % n), vertex(i), vertex((i + 1) % n),
                         perVertexRounding ? (*perVertexRounding)[i] : rounding);
  }

  // Per side: how far the two roundings and their smoothing have to shrink to fit.
  std::vector<std::pair<double, double>> cutAdjusts(n);
  for (std::size_t i = 0; i < n; ++i) {
    const RoundedCorner& a = corners[i];
    const RoundedCorner& b = corners[(i + 1) % n];
    const double roundNeed = a.expectedRoundCut() + b.expectedRoundCut();
    const double fullNeed = a.expectedCut() + b.expectedCut();
    const double sideLength = (vertex(i) - vertex((i + 1) % n)).getDistance();
    // Side i joins vertices i and i + 1. E.g. a length of 1 with round cuts of 0.6 each shrinks
    // both to 1 / 1.2 with no smoothing. Round cuts of 0.3 with full cuts of 0.6 give a smoothing
    // ratio of (1 - 0.6) / (1.2 - 0.6) = 2/3.
    if (roundNeed > sideLength) {
      cutAdjusts[i] = {sideLength / roundNeed, 0.0};
    } else if (fullNeed > sideLength) {
      cutAdjusts[i] = {1.0, (sideLength - roundNeed) / (fullNeed - roundNeed)};
    } else {
      cutAdjusts[i] = {1.0, 1.0};
    }
  }

  std::vector<std::vector<Cubic>> cornerCubics;
  cornerCubics.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    RoundedCorner& c = corners[i];
    auto allowed = [&](std::size_t side) {
      const auto [roundRatio, smoothRatio] = cutAdjusts[side];
      // The room on one side is the round part scaled by that side's first ratio plus the
      // smoothing part scaled by its second.
      return c.expectedRoundCut() * roundRatio + (c.expectedCut() - c.expectedRoundCut()) * smoothRatio;
    };
    cornerCubics.push_back(c.getCubics(allowed((i + n - 1) % n), allowed(i)));
  }

  std::vector<FeaturePtr> features;
  features.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t next = (i + 1) % n;
    // Features alternate between corner i and the edge to corner i + 1, so there are 2n of them.
    features.push_back(
        std::make_shared<CornerFeature>(cornerCubics[i], convex(vertex((i + n - 1) % n), vertex(i), vertex(next))));
    const Cubic& last = cornerCubics[i].back();
    const Cubic& first = cornerCubics[next].front();
    features.push_back(std::make_shared<EdgeFeature>(
        std::vector<Cubic>{Cubic::straightLine(last.anchor1X(), last.anchor1Y(), first.anchor0X(), first.anchor0Y())}));
  }

  Point center{centerX, centerY};
  if (centerX == kCenterFromVertices || centerY == kCenterFromVertices) {
    center = calculateCenter(vertices);
  }
  return fromFeatures(std::move(features), center.x, center.y);
}

RoundedPolygon RoundedPolygon::fromFeatures(std::vector<FeaturePtr> features, double centerX, double centerY) {
  if (features.size() < 2) throw ShapeArgumentError("Polygons must have at least 2 features.");
  // Only a NaN coordinate is replaced, using the start points of every cubic.
  if (std::isnan(centerX) || std::isnan(centerY)) {
    std::vector<double> anchors;
    for (const FeaturePtr& f : features) {
      for (const Cubic& c : f->cubics()) {
        anchors.push_back(c.anchor0X());
        anchors.push_back(c.anchor0Y());
      }
    }
    const Point computed = calculateCenter(anchors);
    if (std::isnan(centerX)) centerX = computed.x;
    if (std::isnan(centerY)) centerY = computed.y;
  }
  return RoundedPolygon(std::move(features), Point{centerX, centerY});
}

RoundedPolygon::RoundedPolygon(std::vector<FeaturePtr> features, Point center)
    : features_(std::move(features)), center_(center) {
  initCubics();
}

void RoundedPolygon::initCubics() {
  // A rounded first corner is split in the middle of its arc, so the chain
  // starts and ends there rather than partway through the corner.
  std::vector<Cubic> begin;
  std::vector<Cubic> end;
  const bool splitFirst = !features_.empty() && features_[0]->cubics().size() == 3;
  if (splitFirst) {
    const auto& first = features_[0]->cubics();
    const auto [head, tail] = first[1].split(0.5);
    begin = {tail, first[2]};
    end = {first[0], head};
  }

  std::optional<Cubic> firstCubic;
  std::optional<Cubic> held;
  // Each cubic that is not zero-length is held back one step, so a zero-length cubic that follows
  // can stretch its end. Zero-length cubics before the first kept one are dropped, and the closing
  // step covers the gap.
  auto take = [&](const Cubic& cubic) {
    if (!cubic.zeroLength()) {
      if (held) cubics_.push_back(*held);
      held = cubic;
      if (!firstCubic) firstCubic = cubic;
    } else if (held) {
      // Keep the chain connected across dropped tiny cubics.
      held = held->withAnchor1(cubic.anchor1X(), cubic.anchor1Y());
    }
  };
  for (const Cubic& c : splitFirst ? begin : features_[0]->cubics()) take(c);
  for (std::size_t i = 1; i < features_.size(); ++i) {
    for (const Cubic& c : features_[i]->cubics()) take(c);
  }
  for (const Cubic& c : end) take(c);

  if (held && firstCubic) {
    // The last cubic is bent to end on the first one's start, which closes the chain; an outline
    // made only of zero-length cubics becomes a single point at the centre.
    cubics_.push_back(held->withAnchor1(firstCubic->anchor0X(), firstCubic->anchor0Y()));
  } else {
    cubics_.push_back(Cubic(center_.x, center_.y, center_.x, center_.y, center_.x, center_.y, center_.x, center_.y));
  }
}

RoundedPolygon RoundedPolygon::transformed(const CoordinateTransform& f) const {
  std::vector<FeaturePtr> features;
  features.reserve(features_.size());
  for (const FeaturePtr& feature : features_) features.push_back(feature->transformed(f));
  return RoundedPolygon(std::move(features), center_.transformed(f));
}

RoundedPolygon RoundedPolygon::normalized() const {
  const auto bounds = calculateBounds();
  const double width = bounds[2] - bounds[0];
  const double height = bounds[3] - bounds[1];
  const double side = std::max(width, height);
  // Scales by the larger side and centres the other axis; e.g. bounds (-1, -1, 1, 0.5) give side 2
  // and offsets 1 and 1.25, so y from -1 to 0.5 maps to 0.125 to 0.875.
  const double offsetX = (side - width) / 2 - bounds[0];
  const double offsetY = (side - height) / 2 - bounds[1];
  return transformed([=](double x, double y) { return Point{(x + offsetX) / side, (y + offsetY) / side}; });
}

std::array<double, 4> RoundedPolygon::calculateBounds() const {
  double left = std::numeric_limits<double>::max();
  double top = std::numeric_limits<double>::max();
  double right = std::numeric_limits<double>::lowest();
  double bottom = std::numeric_limits<double>::lowest();
  // The union of each chain cubic's own bounds, as left, top, right, bottom; the chain always
  // holds at least one cubic.
  for (const Cubic& c : cubics_) {
    const auto b = c.calculateBounds();
    left = std::min(left, b[0]);
    top = std::min(top, b[1]);
    right = std::max(right, b[2]);
    bottom = std::max(bottom, b[3]);
  }
  return {left, top, right, bottom};
}

}  // namespace cadrel

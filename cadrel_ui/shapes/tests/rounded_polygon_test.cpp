/*
 * Tests cubics and rounded polygons. It covers cubic evaluation, splitting and arcs, then how
 * fromVertices turns vertices and CornerRounding into alternating corner and edge features and a
 * closed chain. That includes oversized roundings, smoothing, degenerate corners, where the chain
 * starts, normalizing, transforms, argument errors in their checking order, and centre
 * computation. expectClosedChain demands exact anchor equality, and PathRecorder logs only each
 * cubicTo's end point, so a path's order can be compared as text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "cadrel_ui/shapes/cubic.h"
#include "cadrel_ui/shapes/features.h"
#include "cadrel_ui/shapes/rounded_polygon.h"
#include "cadrel_ui/shapes/utils.h"

namespace cadrel {
namespace {

void expectClosedChain(const std::vector<Cubic>& chain) {
  ASSERT_FALSE(chain.empty());
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const Cubic& c = chain[i];
    const Cubic& next = chain[(i + 1) % chain.size()];
    EXPECT_EQ(c.anchor1(), next.anchor0()) << "cubic " << i;
  }
}

struct PathRecorder {
  std::vector<std::string> ops;
  // std::to_string prints six decimals, hence the 0.000000 strings below.
  void moveTo(double x, double y) { ops.push_back("M" + std::to_string(x) + "," + std::to_string(y)); }
  void cubicTo(double, double, double, double, double x, double y) {
    ops.push_back("C" + std::to_string(x) + "," + std::to_string(y));
  }
  void close() { ops.push_back("Z"); }
};

TEST(CubicTest, EvaluatesSplitsAndReverses) {
  // At t = 0.5 the Bernstein weights 1/8, 3/8, 3/8, 1/8 give x = (0 + 3 + 9 + 4)/8 = 2 and y = (0
  // + 6 + 6 + 0)/8 = 1.5.
  const Cubic c(0, 0, 1, 2, 3, 2, 4, 0);
  EXPECT_EQ(c.pointOnCurve(0), (Point{0, 0}));
  EXPECT_EQ(c.pointOnCurve(1), (Point{4, 0}));
  EXPECT_EQ(c.pointOnCurve(0.5), (Point{2, 1.5}));
  const auto [head, tail] = c.split(0.25);
  EXPECT_EQ(head.anchor0(), c.anchor0());
  EXPECT_EQ(head.anchor1(), c.pointOnCurve(0.25));
  EXPECT_EQ(tail.anchor0(), c.pointOnCurve(0.25));
  EXPECT_EQ(tail.anchor1(), c.anchor1());
  // The tail covers t in [0.25, 1], so its middle is t = 0.25 + 0.5 · 0.75 = 0.625 on the whole
  // curve.
  const Point onTail = tail.pointOnCurve(0.5);
  const Point onWhole = c.pointOnCurve(0.625);
  EXPECT_NEAR(onTail.x, onWhole.x, 1e-12);
  EXPECT_NEAR(onTail.y, onWhole.y, 1e-12);
  EXPECT_EQ(c.reverse(), Cubic(4, 0, 3, 2, 1, 2, 0, 0));
  // The bounds take in the control points: y reaches 2 from the controls, though the curve peaks
  // at 1.5.
  EXPECT_EQ(c.calculateBounds(), (std::array<double, 4>{0, 0, 4, 2}));
}

TEST(CubicTest, LinesArcsAndZeroLength) {
  const Cubic line = Cubic::straightLine(0, 0, 3, 6);
  // A straight line puts its controls at the thirds of the segment.
  EXPECT_EQ(line.control0(), (Point{1, 2}));
  EXPECT_EQ(line.control1(), (Point{2, 4}));
  EXPECT_FALSE(line.zeroLength());
  // A line about 7e-6 long counts as zero length, and its bounds collapse to its start point.
  const Cubic dot = Cubic::straightLine(1, 1, 1 + 5e-6, 1 - 5e-6);
  EXPECT_TRUE(dot.zeroLength());
  EXPECT_EQ(dot.calculateBounds(), (std::array<double, 4>{1, 1, 1, 1}));

  // A quarter arc of radius 2 stays within the usual cubic error of the circle.
  const Cubic arc = Cubic::circularArc(0, 0, 2, 0, 0, 2);
  for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) EXPECT_NEAR(arc.pointOnCurve(t).getDistance(), 2.0, 2 * 2.8e-4);
  EXPECT_GT(arc.pointOnCurve(0.5).x, 0);
  // The other way round bends through negative y.
  const Cubic back = Cubic::circularArc(0, 0, 2, 0, -2, -0.01);
  EXPECT_LT(back.pointOnCurve(0.5).y, 0);
  // Nearly no angle: a straight line.
  EXPECT_EQ(Cubic::circularArc(0, 0, 1, 0, 1, 0.01), Cubic::straightLine(1, 0, 1, 0.01));

  // The lambda maps every point: (0,0)→(1,0), (1,2)→(2,4), (2,4)→(3,8), (3,6)→(4,12).
  const Cubic moved = line.transformed([](double x, double y) { return Point{x + 1, y * 2}; });
  EXPECT_EQ(moved, Cubic(1, 0, 2, 4, 3, 8, 4, 12));
}

TEST(RoundedPolygonTest, SharpPolygonsAreTheirSides) {
  const std::vector<double> square = {0, 0, 1, 0, 1, 1, 0, 1};
  const RoundedPolygon p = RoundedPolygon::fromVertices(square);
  // Corners sit at even indices and edges at odd ones; a sharp corner is one zero-length cubic.
  ASSERT_EQ(p.features().size(), 8u);
  for (std::size_t i = 0; i < 8; i += 2) {
    ASSERT_EQ(p.features()[i]->cubics().size(), 1u);
    EXPECT_TRUE(p.features()[i]->cubics()[0].zeroLength());
  }
  // Only the four sides remain in the chain: the zero-length corners add no cubics.
  ASSERT_EQ(p.cubics().size(), 4u);
  EXPECT_EQ(p.cubics()[0], Cubic::straightLine(0, 0, 1, 0));
  EXPECT_EQ(p.cubics()[3].anchor1(), p.cubics()[0].anchor0());
  expectClosedChain(p.cubics());
  // The centre is the vertex mean; for the triangle below, (0+2+1)/3 = 1 and (0+0+3)/3 = 1.
  EXPECT_EQ(p.center(), (Point{0.5, 0.5}));

  const RoundedPolygon tri = RoundedPolygon::fromVertices({0, 0, 2, 0, 1, 3});
  EXPECT_EQ(tri.cubics().size(), 3u);
  EXPECT_NEAR(tri.centerX(), 1.0, 1e-12);
  EXPECT_NEAR(tri.centerY(), 1.0, 1e-12);

  PathRecorder path;
  toPath(tri, path);
  // One moveTo at the first anchor, a cubicTo ending at each following vertex and back at the
  // start, then close.
  EXPECT_EQ(path.ops, (std::vector<std::string>{"M0.000000,0.000000", "C2.000000,0.000000", "C1.000000,3.000000",
                                                "C0.000000,0.000000", "Z"}));
}

TEST(RoundedPolygonTest, RoundingsTooBigForTheSidesMakeACircle) {
  // Two cuts of 0.6 exceed a side of 1; the outline is expected to become the circle of radius 0.5
  // about (0.5, 0.5).
  const RoundedPolygon p =
      RoundedPolygon::fromVertices({0, 0, 1, 0, 1, 1, 0, 1}, CornerRounding{0.6, 0});
  // Four quarter arcs, the first split in two; edges and flanks are zero-length.
  ASSERT_EQ(p.cubics().size(), 5u);
  expectClosedChain(p.cubics());
  for (const Cubic& c : p.cubics()) {
    for (double t : {0.0, 0.3, 0.5, 0.8, 1.0}) {
      // 1.5e-4 allows for the cubic approximation of each arc.
      EXPECT_NEAR((c.pointOnCurve(t) - Point{0.5, 0.5}).getDistance(), 0.5, 1.5e-4);
    }
  }
}

TEST(RoundedPolygonTest, FullSmoothingReplacesTheArcWithTwoFlanks) {
  const RoundedPolygon p =
      RoundedPolygon::fromVertices({0, 0, 10, 0, 10, 10, 0, 10}, CornerRounding{1, 1});
  // Rounding 1 with smoothing 1 on a 10 by 10 square keeps three cubics per corner, but the middle
  // arc shrinks to zero length.
  for (std::size_t i = 0; i < 8; i += 2) {
    const auto& corner = p.features()[i]->cubics();
    ASSERT_EQ(corner.size(), 3u);
    EXPECT_TRUE(corner[1].zeroLength());
    EXPECT_FALSE(corner[0].zeroLength());
  }
  // The first corner's blend starts 2 up its side: the cut of 1 and as much again for smoothing.
  EXPECT_NEAR(p.features()[0]->cubics()[0].anchor0().x, 0.0, 1e-12);
  EXPECT_NEAR(p.features()[0]->cubics()[0].anchor0().y, 2.0, 1e-12);
  // Two flanks per corner and one side each.
  EXPECT_EQ(p.cubics().size(), 12u);
  expectClosedChain(p.cubics());
}

TEST(RoundedPolygonTest, DegenerateCornersStaySharp) {
  struct Case {
    const char* name;
    std::vector<double> vertices;
    std::size_t sharpCorner;
  };
  // The named corner has no usable angle: its neighbours are collinear, one neighbour duplicates
  // it, or the two sides nearly coincide; rounding is skipped there while the chain still closes.
  const Case cases[] = {
      {"straight vertex", {0, 0, 1, 0, 2, 0, 2, 2}, 1},
      {"repeated vertex", {0, 0, 2, 0, 2, 0, 2, 2}, 1},
      {"spike", {0, 0, 2, 0, 0, 1e-9}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RoundedPolygon p = RoundedPolygon::fromVertices(c.vertices, CornerRounding{0.3, 0.5});
    // Corner k is feature 2k.
    const auto& corner = p.features()[2 * c.sharpCorner]->cubics();
    ASSERT_EQ(corner.size(), 1u);
    EXPECT_TRUE(corner[0].zeroLength());
    expectClosedChain(p.cubics());
  }
}

TEST(RoundedPolygonTest, ChainStartsMidArcOnlyWhenTheFirstCornerIsRounded) {
  const std::vector<double> square = {0, 0, 4, 0, 4, 4, 0, 4};
  const RoundedPolygon rounded = RoundedPolygon::fromVertices(square, CornerRounding{1, 0});
  // The arc is the middle of the corner's three cubics; the chain starts and ends at its halfway
  // point, so this arc appears at both ends.
  const Cubic& arc = rounded.features()[0]->cubics()[1];
  const Point mid = arc.split(0.5).first.anchor1();
  EXPECT_EQ(rounded.cubics().front().anchor0(), mid);
  EXPECT_EQ(rounded.cubics().back().anchor1(), mid);

  std::vector<CornerRounding> roundings(4, CornerRounding{1, 0});
  roundings[0] = CornerRounding{};
  // Per-vertex roundings win; the shared rounding passed here is the default one.
  const RoundedPolygon sharpFirst = RoundedPolygon::fromVertices(square, CornerRounding{}, roundings);
  // With a sharp first corner the chain starts at the vertex itself.
  EXPECT_EQ(sharpFirst.cubics().front().anchor0(), (Point{0, 0}));
  EXPECT_EQ(sharpFirst.features()[0]->cubics().size(), 1u);
  EXPECT_EQ(sharpFirst.features()[2]->cubics().size(), 3u);
}

TEST(RoundedPolygonTest, NormalizesBoundsAndTransforms) {
  const RoundedPolygon rect = RoundedPolygon::fromVertices({0, 0, 2, 0, 2, 1, 0, 1});
  // The 2 by 1 rectangle scales by 1/2 to 1 by 0.5 and is centred vertically, so y runs from 0.25
  // to 0.75.
  const auto b = rect.normalized().calculateBounds();
  EXPECT_NEAR(b[0], 0, 1e-12);
  EXPECT_NEAR(b[1], 0.25, 1e-12);
  EXPECT_NEAR(b[2], 1, 1e-12);
  EXPECT_NEAR(b[3], 0.75, 1e-12);

  const RoundedPolygon negative = RoundedPolygon::fromVertices({-5, -5, -3, -5, -3, -2});
  const auto nb = negative.calculateBounds();
  // Left and top are the minima −5 and −5; right and bottom are the maxima −3 and −2.
  EXPECT_EQ(nb, (std::array<double, 4>{-5, -5, -3, -2}));

  // Mirroring in x reverses the outline's turning direction, yet each corner must keep its
  // convexity.
  const RoundedPolygon mirrored = rect.transformed([](double x, double y) { return Point{-x, y}; });
  for (std::size_t i = 0; i < 8; i += 2) {
    const auto* before = dynamic_cast<const CornerFeature*>(rect.features()[i].get());
    const auto* after = dynamic_cast<const CornerFeature*>(mirrored.features()[i].get());
    ASSERT_TRUE(before && after);
    EXPECT_EQ(after->convex(), before->convex());
  }
  // The centre (1, 0.5) is mapped as well, to (−1, 0.5).
  EXPECT_EQ(mirrored.center(), (Point{-1, 0.5}));
  EXPECT_EQ(mirrored.calculateBounds(), (std::array<double, 4>{-2, 0, 0, 1}));
}

TEST(RoundedPolygonTest, BadArgumentsFailInOrder) {
  struct Case {
    const char* name;
    std::vector<double> vertices;
    std::optional<std::vector<CornerRounding>> perVertex;
    const char* message;
  };
  // Checks run in this order: at least 3 vertices (6 numbers), then an even count, then the
  // per-vertex length; so five numbers fail on the count, and an odd list fails on evenness even
  // with a wrong per-vertex list.
  const Case cases[] = {
      {"five numbers", {0, 0, 1, 0, 1}, std::nullopt, "Polygons must have at least 3 vertices."},
      {"odd count", {0, 0, 1, 0, 1, 1, 0}, std::nullopt, "The vertices array should have even size."},
      {"odd before per-vertex", {0, 0, 1, 0, 1, 1, 0}, std::vector<CornerRounding>(1),
       "The vertices array should have even size."},
      {"per-vertex length", {0, 0, 1, 0, 1, 1}, std::vector<CornerRounding>(2),
       "perVertexRounding list should be either null or the same size as the number of vertices (vertices.size / "
       "2)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      RoundedPolygon::fromVertices(c.vertices, CornerRounding{}, c.perVertex);
      ADD_FAILURE() << "no error";
    } catch (const ShapeArgumentError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  try {
    // A single feature is below the minimum of two.
    RoundedPolygon::fromFeatures({std::make_shared<EdgeFeature>(std::vector<Cubic>{Cubic::straightLine(0, 0, 1, 1)})});
    ADD_FAILURE() << "no error";
  } catch (const ShapeArgumentError& e) {
    EXPECT_STREQ(e.what(), "Polygons must have at least 2 features.");
  }
}

TEST(RoundedPolygonTest, FromFeaturesComputesOnlyTheMissingCentre) {
  const RoundedPolygon base = RoundedPolygon::fromVertices({0, 0, 4, 0, 4, 2, 0, 2});
  // The explicit 7 is kept, and only the NaN y is computed, giving 1 for the 4 by 2 rectangle.
  const RoundedPolygon p =
      RoundedPolygon::fromFeatures(base.features(), 7.0, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(p.centerX(), 7.0);
  EXPECT_NEAR(p.centerY(), 1.0, 1e-12);
  const RoundedPolygon both = RoundedPolygon::fromFeatures(base.features());
  EXPECT_NEAR(both.centerX(), 2.0, 1e-12);
}

TEST(ShapeUtilsTest, PositiveModuloNeverReachesTheModulus) {
  // −1e-18 + 1 rounds to 1.0 in double precision, yet the result must be 0, staying below the
  // modulus.
  EXPECT_EQ(positiveModulo(-1e-18, 1), 0.0);
  EXPECT_DOUBLE_EQ(positiveModulo(-0.25, 1), 0.75);
  EXPECT_DOUBLE_EQ(positiveModulo(2.5, 1), 0.5);
  // The centre is the mean of the vertices.
  EXPECT_EQ(calculateCenter({0, 0, 2, 0, 2, 2, 0, 2}), (Point{1, 1}));
}

}  // namespace
}  // namespace cadrel

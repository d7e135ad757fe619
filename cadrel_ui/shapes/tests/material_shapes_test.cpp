/*
 * Checks the preset shapes by counting their convex and concave corners, and checks that the
 * normalized presets fill the unit square, that every chain closes exactly, and that repeated
 * corners follow the order of their source points. convexFlags is the shared helper. It keeps only
 * CornerFeature entries, so edges drop out and index i is the i-th corner rather than the i-th
 * feature. The rectangle and star tests build directly through RoundedPolygon instead of going
 * through MaterialShapes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cadrel_ui/shapes/material_shapes.h"
#include "cadrel_ui/shapes/utils.h"

namespace cadrel {
namespace {

// Edge features fail the dynamic_cast and are skipped, so the result lists corner convexity in
// outline order.
std::vector<bool> convexFlags(const RoundedPolygon& p) {
  std::vector<bool> out;
  for (const FeaturePtr& f : p.features()) {
    if (const auto* corner = dynamic_cast<const CornerFeature*>(f.get())) out.push_back(corner->convex());
  }
  return out;
}

TEST(MaterialShapesTest, PresetsHaveTheirCornersAndFillTheUnitSquare) {
  struct Case {
    const char* name;
    // A reference is enough because each preset call hands back an object that outlives the array,
    // as the address check at the end expects.
    const RoundedPolygon& shape;
    int convex, concave;
    bool normalized;
  };
  const Case cases[] = {
      {"circle", MaterialShapes::circle(), 10, 0, false},
      {"cookie6Sided", MaterialShapes::cookie6Sided(), 6, 6, true},
      {"cookie9Sided", MaterialShapes::cookie9Sided(), 9, 9, true},
      {"cookie12Sided", MaterialShapes::cookie12Sided(), 12, 12, true},
      {"clover4Leaf", MaterialShapes::clover4Leaf(), 8, 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto flags = convexFlags(c.shape);
    EXPECT_EQ(std::count(flags.begin(), flags.end(), true), c.convex);
    EXPECT_EQ(std::count(flags.begin(), flags.end(), false), c.concave);
    const auto b = c.shape.calculateBounds();
    const double width = b[2] - b[0];
    const double height = b[3] - b[1];
    if (c.normalized) {
      // Only the longer extent must reach 1; the shorter one may be less, and 1e-9 absorbs
      // rounding in the scale.
      EXPECT_NEAR(std::max(width, height), 1.0, 1e-9);
      EXPECT_GE(b[0], -1e-9);
      EXPECT_GE(b[1], -1e-9);
      EXPECT_LE(b[2], 1 + 1e-9);
      EXPECT_LE(b[3], 1 + 1e-9);
    }
    // Every preset is a closed chain.
    const auto& chain = c.shape.cubics();
    for (std::size_t i = 0; i < chain.size(); ++i) {
      // Exact equality: each cubic must end bit for bit where the next starts, with the modulo
      // wrapping the last onto the first.
      EXPECT_EQ(chain[i].anchor1(), chain[(i + 1) % chain.size()].anchor0());
    }
  }
  // Two calls give the same address, so the preset is built once and returned by reference.
  EXPECT_EQ(&MaterialShapes::circle(), &MaterialShapes::circle());
}

TEST(MaterialShapesTest, CircleLiesOnTheCircle) {
  const RoundedPolygon& circle = MaterialShapes::circle();
  // Eleven cubics for ten corners matches the split first arc seen in
  // RoundingsTooBigForTheSidesMakeACircle.
  EXPECT_EQ(circle.cubics().size(), 11u);
  for (const Cubic& c : circle.cubics()) {
    for (int i = 0; i <= 20; ++i) {
      // 21 samples per cubic, each within 1e-6 of radius 0.5 about (0.5, 0.5).
      EXPECT_NEAR((c.pointOnCurve(i / 20.0) - Point{0.5, 0.5}).getDistance(), 0.5, 1e-6);
    }
  }
  EXPECT_EQ(circle.center(), (Point{0.5, 0.5}));
}

TEST(MaterialShapesTest, RepeatsFollowThePointOrder) {
  // Cookie: the copies of the second (outer) point are the convex ones.
  const auto cookie = convexFlags(MaterialShapes::cookie6Sided());
  // Odd corner indices 1, 3, 5, … are the convex outer ones, alternating with six concave inner
  // ones.
  for (std::size_t i = 0; i < cookie.size(); ++i) EXPECT_EQ(cookie[i], i % 2 == 1) << i;
  // Clover: even sections take both points, odd ones only the mirrored second.
  const std::vector<bool> clover = {false, true, true, false, true, true, false, true, true, false, true, true};
  EXPECT_EQ(convexFlags(MaterialShapes::clover4Leaf()), clover);
  // The clover's first points sit on its mirror lines: sharp, the others rounded.
  const auto& features = MaterialShapes::clover4Leaf().features();
  // Features alternate corner and edge, so index 0 is the first corner and index 2 the second; one
  // cubic is a sharp corner, three are flank, arc, flank.
  EXPECT_EQ(features[0]->cubics().size(), 1u);
  EXPECT_EQ(features[2]->cubics().size(), 3u);
}

TEST(MaterialShapesTest, RectangleStartsBottomRightAndIsConvex) {
  const RoundedPolygon rect = RoundedPolygon::rectangle();
  const auto flags = convexFlags(rect);
  EXPECT_EQ(flags, std::vector<bool>(4, true));
  EXPECT_EQ(rect.center(), (Point{0.5, 0.5}));
  const auto b = rect.calculateBounds();
  EXPECT_NEAR(b[0], 0.05, 1e-12);
  EXPECT_NEAR(b[2], 0.95, 1e-12);
  // Corners in order: bottom right, bottom left, top left, top right (y down).
  const Point expected[] = {{0.95, 0.95}, {0.05, 0.95}, {0.05, 0.05}, {0.95, 0.05}};
  for (int i = 0; i < 4; ++i) {
    // Corner k is feature 2k; the midpoint of its first start and last end is matched to the
    // nearest expected vertex.
    const auto& corner = rect.features()[2 * i]->cubics();
    const Point mid = (corner.front().anchor0() + corner.back().anchor1()) / 2;
    int nearest = 0;
    for (int k = 1; k < 4; ++k) {
      if ((mid - expected[k]).getDistance() < (mid - expected[nearest]).getDistance()) nearest = k;
    }
    EXPECT_EQ(nearest, i);
  }
}

TEST(MaterialShapesTest, StarAlternatesOuterAndInnerVertices) {
  const RoundedPolygon star = RoundedPolygon::star(5);
  EXPECT_EQ(star.center(), (Point{0, 0}));
  const auto flags = convexFlags(star);
  ASSERT_EQ(flags.size(), 10u);
  // Even corners are convex: the outline starts on an outer vertex and alternates with inner ones,
  // 2 × 5 = 10 corners.
  for (std::size_t i = 0; i < flags.size(); ++i) EXPECT_EQ(flags[i], i % 2 == 0) << i;
  EXPECT_THROW(RoundedPolygon::star(1), ShapeArgumentError);
}

}  // namespace
}  // namespace cadrel

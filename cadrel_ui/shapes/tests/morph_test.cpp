/*
 * Tests the morphing pipeline layer by layer: measuring an outline into progress ranges, cutting
 * and rotating that measure, validating and mapping circular progress values, pairing corner
 * features between two shapes, and finally Morph itself. The outline helpers sample cubics into
 * points and compare by nearest distance, so shape agreement is checked within a tolerance, not
 * cubic for cubic. errorOf turns a thrown std::exception into its message, and into "no error"
 * when nothing is thrown, so expected messages can be compared as strings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cadrel_ui/shapes/feature_mapping.h"
#include "cadrel_ui/shapes/float_mapping.h"
#include "cadrel_ui/shapes/material_shapes.h"
#include "cadrel_ui/shapes/morph.h"
#include "cadrel_ui/shapes/polygon_measure.h"
#include "cadrel_ui/shapes/utils.h"

namespace cadrel {
namespace {

// Takes perCubic evenly spaced parameters from 0 up to but not including 1; each end point is
// covered as the next cubic's start because the chains are closed.
std::vector<Point> sampleOutline(const std::vector<Cubic>& cubics, int perCubic) {
  std::vector<Point> out;
  for (const Cubic& c : cubics) {
    for (int i = 0; i < perCubic; ++i) out.push_back(c.pointOnCurve(static_cast<double>(i) / perCubic));
  }
  return out;
}

// Brute-force nearest sample, so accuracy is bounded by the outline's sampling density; callers
// pass 200 samples per cubic.
double distanceToOutline(Point p, const std::vector<Point>& outline) {
  double best = std::numeric_limits<double>::max();
  for (const Point& q : outline) best = std::min(best, (p - q).getDistance());
  return best;
}

// Inner joints may differ by up to 1e-9, but the wrap from the last cubic to the first must match
// exactly.
void expectClosed(const std::vector<Cubic>& chain) {
  ASSERT_FALSE(chain.empty());
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const Point end = chain[i].anchor1();
    const Point next = chain[(i + 1) % chain.size()].anchor0();
    ASSERT_LT((end - next).getDistance(), 1e-9) << "cubic " << i;
  }
  EXPECT_EQ(chain.back().anchor1(), chain.front().anchor0());
}

template <typename F>
std::string errorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

TEST(PolygonMeasureTest, ProgressRunsMonotonicallyFromZeroToOne) {
  for (const RoundedPolygon* p : {&MaterialShapes::circle(), &MaterialShapes::cookie9Sided(),
                                  &MaterialShapes::clover4Leaf(), &MaterialShapes::cookie6Sided()}) {
    const MeasuredPolygon m = MeasuredPolygon::measurePolygon(*p);
    // Progress is exactly 0 at the start and 1 at the end, and each range starts exactly where the
    // previous one ended, so the ranges tile [0, 1] with no gaps.
    ASSERT_GT(m.size(), 0u);
    EXPECT_EQ(m[0].startOutlineProgress(), 0.0);
    EXPECT_EQ(m[m.size() - 1].endOutlineProgress(), 1.0);
    for (std::size_t i = 0; i < m.size(); ++i) {
      EXPECT_GT(m[i].endOutlineProgress(), m[i].startOutlineProgress());
      if (i > 0) {
        EXPECT_EQ(m[i].startOutlineProgress(), m[i - 1].endOutlineProgress());
      }
    }
    // Feature progress stays in [0, 1), so a feature at the outline's start reads 0, never 1.
    for (const auto& f : m.features()) {
      EXPECT_GE(f.progress, 0.0);
      EXPECT_LT(f.progress, 1.0);
    }
    // Out-of-range indices on either side give nullptr instead of throwing.
    EXPECT_EQ(m.getOrNull(-1), nullptr);
    EXPECT_EQ(m.getOrNull(static_cast<std::ptrdiff_t>(m.size())), nullptr);
  }
}

TEST(PolygonMeasureTest, AnOutlineOfNoLengthCannotBeMeasured) {
  // At the origin every chord is exactly 0 (elsewhere rounding leaves a trace of length).
  const RoundedPolygon dot = RoundedPolygon::fromVertices({0, 0, 0, 0, 0, 0});
  EXPECT_EQ(dot.cubics().size(), 1u);
  EXPECT_EQ(errorOf([&] { MeasuredPolygon::measurePolygon(dot); }), "Polygon outline has no measurable length.");
  EXPECT_THROW(Morph(dot, MaterialShapes::circle()), ShapeStateError);
}

TEST(PolygonMeasureTest, CutAndShiftRotatesTheOutline) {
  // A flat triangle whose sides measure 1, 1 and 2: cubics over [0, .25], [.25, .5], [.5, 1].
  const MeasuredPolygon m = MeasuredPolygon::measurePolygon(RoundedPolygon::fromVertices({0, 0, 1, 0, 2, 0}));
  ASSERT_EQ(m.size(), 3u);
  EXPECT_DOUBLE_EQ(m[0].endOutlineProgress(), 0.25);
  EXPECT_DOUBLE_EQ(m[1].endOutlineProgress(), 0.5);

  // 0.4 lies inside the second range [0.25, 0.5], which is split there. The rotated list is its
  // tail [0.4, 0.5]→[0, 0.1], then [0.5, 1]→[0.1, 0.6], [0, 0.25]→[0.6, 0.85], and its head [0.25,
  // 0.4]→[0.85, 1].
  const MeasuredPolygon shifted = m.cutAndShift(0.4);
  const double expected[][2] = {{0, 0.1}, {0.1, 0.6}, {0.6, 0.85}, {0.85, 1}};
  ASSERT_EQ(shifted.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(shifted[i].startOutlineProgress(), expected[i][0], 1e-12) << i;
    EXPECT_NEAR(shifted[i].endOutlineProgress(), expected[i][1], 1e-12) << i;
  }
  // Progress 0.4 of length 4 is 1.6 along the outline: 1 along the first side plus 0.6 along the
  // second, all on the x axis.
  EXPECT_NEAR(shifted[0].cubic().anchor0().x, 1.6, 1e-12);
  // Features shift by the same 0.4, wrapped back into [0, 1).
  for (std::size_t i = 0; i < m.features().size(); ++i) {
    EXPECT_NEAR(shifted.features()[i].progress, positiveModulo(m.features()[i].progress - 0.4, 1), 1e-12);
  }

  // A cut at 0 or within 1e-6 of it leaves the cubics unchanged instead of splitting off a sliver.
  for (double tiny : {0.0, 1e-6}) {
    const MeasuredPolygon same = m.cutAndShift(tiny);
    ASSERT_EQ(same.size(), m.size());
    for (std::size_t i = 0; i < m.size(); ++i) EXPECT_EQ(same[i].cubic(), m[i].cubic());
  }
  // Cuts outside [0, 1] are rejected rather than wrapped.
  for (double bad : {-0.1, 1.5}) {
    EXPECT_EQ(errorOf([&] { m.cutAndShift(bad); }), "Cutting point is expected to be between 0 and 1");
  }
}

TEST(PolygonMeasureTest, LengthMeasurerCutsByChords) {
  // A line of length 3: a threshold of 1.5 cuts at t = 0.5, and thresholds at or past either end
  // clamp to 0 and 1.
  const Cubic line = Cubic::straightLine(0, 0, 3, 0);
  const LengthMeasurer& measurer = LengthMeasurer::instance();
  EXPECT_DOUBLE_EQ(measurer.measureCubic(line), 3.0);
  EXPECT_EQ(measurer.findCubicCutPoint(line, 0), 0.0);
  EXPECT_EQ(measurer.findCubicCutPoint(line, 5), 1.0);
  EXPECT_NEAR(measurer.findCubicCutPoint(line, 1.5), 0.5, 1e-12);
  // A zero threshold on a cubic that does not move at first still cuts at 0.
  const Cubic stuck(0, 0, 0, 0, 0, 0, 3, 0);
  EXPECT_EQ(measurer.findCubicCutPoint(stuck, 0), 0.0);

  // The range 0.2 to 0.6 has 0.3 a quarter of the way in; a quarter of the line's length 3 ends at
  // x = 0.75.
  MeasuredCubic measured(line, 0.2, 0.6);
  const auto [head, tail] = measured.cutAtProgress(0.3);
  EXPECT_EQ(head.endOutlineProgress(), 0.3);
  EXPECT_EQ(tail.startOutlineProgress(), 0.3);
  EXPECT_NEAR(head.cubic().anchor1().x, 0.75, 1e-12);
  // Rejected because an end of 0.1 would come before the start of 0.2.
  EXPECT_EQ(errorOf([&] { measured.updateProgressRange(0.1); }),
            "endOutlineProgress is expected to be equal or greater than startOutlineProgress");
}

TEST(FloatMappingTest, ValidatesProgressLists) {
  struct Case {
    const char* name;
    std::vector<double> values;
    std::string error;
  };
  // Progress is circular, so one drop from high to low is allowed and a second is not. Values as
  // close as 0.2 and 0.2000001 count as a repeat, a lone value is reported as repeating, 1.0 is
  // already out of range, and an empty list has its own message.
  const Case cases[] = {
      {"upward", {0.1, 0.5, 0.9}, "no error"},
      {"one wrap", {0.5, 0.9, 0.1}, "no error"},
      {"two wraps", {0.5, 0.1, 0.9, 0.2}, "FloatMapping - Progress wraps more than once: 0.5, 0.1, 0.9, 0.2"},
      {"single", {0.3}, "FloatMapping - Progress repeats a value: 0.3"},
      {"repeat", {0.2, 0.2000001, 0.7}, "FloatMapping - Progress repeats a value: 0.2, 0.2000001, 0.7"},
      {"one", {0.5, 1.0}, "FloatMapping - Progress outside of range: 0.5, 1"},
      {"negative", {-0.25, 0.5}, "FloatMapping - Progress outside of range: -0.25, 0.5"},
      {"empty", {}, "List is empty."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf([&] { validateProgress(c.values); }), c.error);
  }
}

TEST(FloatMappingTest, MapsCircularSegmentsBothWays) {
  // Anchors 0→0.1 and 0.5→0.7 split the circle into two segments; 0.25 is halfway through [0,
  // 0.5], so it maps halfway through [0.1, 0.7], to 0.4.
  const DoubleMapper m({{0.0, 0.1}, {0.5, 0.7}});
  EXPECT_NEAR(m.map(0.25), 0.4, 1e-12);
  EXPECT_NEAR(m.map(0.75), 0.9, 1e-12);  // halfway from 0.7 round through 1 to 0.1
  EXPECT_NEAR(m.mapBack(0.4), 0.25, 1e-12);
  // mapBack inverts map, including on the segment that wraps past 1.
  EXPECT_NEAR(m.mapBack(m.map(0.9)), 0.9, 1e-12);
  EXPECT_NEAR(DoubleMapper::identity().map(0.3), 0.3, 1e-12);
  // A segment shorter than 0.001 maps to the middle of its target.
  EXPECT_NEAR(linearMap({0, 0.0005}, {0.2, 0.6}, 0.0002), 0.4, 1e-12);
  // Distance is symmetric and taken the short way round: 0.95 to 0.05 is 0.1, not 0.9.
  EXPECT_EQ(progressDistance(0.9, 0.1), progressDistance(0.1, 0.9));
  EXPECT_NEAR(progressDistance(0.95, 0.05), 0.1, 1e-12);
}

// Owns the ProgressableFeatures so that the raw pointers handed to doMapping stay valid for the
// whole test.
class FeatureMappingTest : public ::testing::Test {
 protected:
  // A sharp corner at p with the given convexity and outline progress.
  const ProgressableFeature* corner(Point p, bool convex, double progress) {
    // A zero-length line puts the corner's start and end both at p.
    auto f = std::make_shared<CornerFeature>(std::vector<Cubic>{Cubic::straightLine(p.x, p.y, p.x, p.y)}, convex);
    // unique_ptr keeps each feature at a fixed address while store_ grows and reallocates.
    store_.push_back(std::make_unique<ProgressableFeature>(ProgressableFeature{progress, f}));
    return store_.back().get();
  }

 private:
  std::vector<std::unique_ptr<ProgressableFeature>> store_;
};

TEST_F(FeatureMappingTest, NoCandidatesMapByIdentityAndOneAddsItsTwin) {
  const auto* a = corner({0, 0}, true, 0.2);
  const auto* b = corner({1, 1}, false, 0.4);
  // a is convex and b concave, so they cannot pair (see the infinite distance below); with no
  // candidates the result is the identity pairs (0, 0) and (0.5, 0.5).
  EXPECT_EQ(doMapping({a}, {b}), (std::vector<std::pair<double, double>>{{0, 0}, {0.5, 0.5}}));
  const auto* c = corner({1, 1}, true, 0.3);
  // Both are convex: the pair (0.2, 0.3) is kept, and a second pair half a circle on, (0.7, 0.8),
  // is added.
  const auto twin = doMapping({a}, {c});
  ASSERT_EQ(twin.size(), 2u);
  EXPECT_EQ(twin[0], (std::pair<double, double>{0.2, 0.3}));
  EXPECT_NEAR(twin[1].first, 0.7, 1e-12);
  EXPECT_NEAR(twin[1].second, 0.8, 1e-12);
}

TEST_F(FeatureMappingTest, UsesEachCornerOnceAndNeverCrosses) {
  const auto* s1 = corner({0, 0}, true, 0.1);
  const auto* s2 = corner({10, 0}, true, 0.5);
  // Both end corners are nearest to s1; s1 goes to the nearer, e2 then pairs with s2.
  const auto* e1 = corner({0.1, 0}, true, 0.15);
  const auto* e2 = corner({0.2, 0}, true, 0.6);
  const auto mapping = doMapping({s1, s2}, {e1, e2});
  // The pairs come out sorted by start progress.
  EXPECT_EQ(mapping, (std::vector<std::pair<double, double>>{{0.1, 0.15}, {0.5, 0.6}}));

  // A later pair whose start lies between the two made but whose end does not would cross them.
  const auto* s3 = corner({0, 20}, true, 0.3);
  const auto* crossing = corner({0, 30.5}, true, 0.9);
  // s3 at 0.3 falls between the starts 0.1 and 0.5, but its end 0.9 lies outside 0.15 to 0.6, so
  // the pair is dropped; with an end of 0.4 it fits and is kept in order.
  EXPECT_EQ(doMapping({s1, s2, s3}, {e1, e2, crossing}),
            (std::vector<std::pair<double, double>>{{0.1, 0.15}, {0.5, 0.6}}));
  const auto* fitting = corner({0, 30.5}, true, 0.4);
  EXPECT_EQ(doMapping({s1, s2, s3}, {e1, e2, fitting}),
            (std::vector<std::pair<double, double>>{{0.1, 0.15}, {0.3, 0.4}, {0.5, 0.6}}));
}

TEST_F(FeatureMappingTest, DistanceSeparatesConvexityAndBinarySearchReportsInsertion) {
  const auto* a = corner({0, 0}, true, 0.1);
  const auto* b = corner({3, 4}, true, 0.2);
  const auto* c = corner({3, 4}, false, 0.3);
  // (0,0) to (3,4) is 5 apart, 25 squared.
  EXPECT_DOUBLE_EQ(featureDistSquared(*a->feature, *b->feature), 25.0);
  // Corners of opposite convexity get the largest double, which keeps them from pairing.
  EXPECT_EQ(featureDistSquared(*a->feature, *c->feature), std::numeric_limits<double>::max());
  const EdgeFeature edge({Cubic::straightLine(0, 0, 2, 2)});
  EXPECT_EQ(featureRepresentativePoint(edge), (Point{1, 1}));
  // An edge is measured from its midpoint whatever the corner's convexity: (1,1) to (3,4) gives 2²
  // + 3² = 13.
  EXPECT_DOUBLE_EQ(featureDistSquared(edge, *c->feature), 13.0);

  const std::vector<double> sorted = {0.1, 0.3, 0.5};
  const std::function<double(const double&)> key = [](const double& v) { return v; };
  const std::function<int(const double&, const double&)> cmp = [](const double& x, const double& y) {
    return x < y ? -1 : (x > y ? 1 : 0);
  };
  // A found value gives its index; a missing one gives −(insertion point) − 1, so 0.4 (insert at
  // 2) gives −3 and 0.0 (insert at 0) gives −1.
  EXPECT_EQ(binarySearchBy(sorted, key, cmp, 0.3), 1);
  EXPECT_EQ(binarySearchBy(sorted, key, cmp, 0.4), -3);
  EXPECT_EQ(binarySearchBy(sorted, key, cmp, 0.0), -1);
}

TEST(MorphTest, EndsTraceTheirPolygonsAndEveryFrameIsClosed) {
  const RoundedPolygon* shapes[] = {&MaterialShapes::circle(), &MaterialShapes::cookie6Sided(),
                                    &MaterialShapes::cookie9Sided(), &MaterialShapes::cookie12Sided(),
                                    &MaterialShapes::clover4Leaf()};
  for (const RoundedPolygon* from : shapes) {
    for (const RoundedPolygon* to : shapes) {
      // Every ordered pair of presets, each shape with itself included.
      const Morph morph(*from, *to);
      const auto start = morph.asCubics(0);
      const auto end = morph.asCubics(1);
      ASSERT_EQ(start.size(), end.size());
      const auto fromOutline = sampleOutline(from->cubics(), 200);
      const auto toOutline = sampleOutline(to->cubics(), 200);
      // Start-frame samples must lie within 2e-3 of the dense source outline, and end-frame
      // samples within 2e-3 of the target.
      for (const Point& p : sampleOutline(start, 4)) ASSERT_LT(distanceToOutline(p, fromOutline), 2e-3);
      for (const Point& p : sampleOutline(end, 4)) ASSERT_LT(distanceToOutline(p, toOutline), 2e-3);
      // Continuous in progress: a small step moves every point a little.
      for (double t : {0.0, 0.3, 0.7, 1.0}) {
        const auto a = morph.asCubics(t);
        // On the last step this reaches 1.01, just past the range.
        const auto b = morph.asCubics(t + 0.01);
        expectClosed(a);
        for (std::size_t i = 0; i < a.size(); ++i) {
          // points() holds eight numbers, x and y of the four points; each may move less than 0.02
          // for a 0.01 step.
          for (int k = 0; k < 8; ++k) ASSERT_LT(std::abs(a[i].points()[k] - b[i].points()[k]), 0.02);
        }
      }
    }
  }
}

TEST(MorphTest, MorphIntoItselfStaysPut) {
  const RoundedPolygon& cookie = MaterialShapes::cookie9Sided();
  const Morph morph(cookie, cookie);
  const MeasuredPolygon measured = MeasuredPolygon::measurePolygon(cookie);
  const auto still = morph.asCubics(0);
  // One cubic per measured cubic, and every frame, even at t = 1.5, matches frame 0 to 1e-12.
  EXPECT_EQ(still.size(), measured.size());
  for (double t : {0.25, 0.5, 1.0, 1.5}) {
    const auto frame = morph.asCubics(t);
    ASSERT_EQ(frame.size(), still.size());
    for (std::size_t i = 0; i < frame.size(); ++i) {
      for (int k = 0; k < 8; ++k) EXPECT_NEAR(frame[i].points()[k], still[i].points()[k], 1e-12);
    }
  }
  // Each pair maps a progress onto itself.
  for (const auto& [a, b] : morph.pairs()) EXPECT_EQ(a, b);
}

TEST(MorphTest, ProgressOutsideTheRangeExtrapolates) {
  const Morph morph(MaterialShapes::circle(), MaterialShapes::cookie12Sided());
  const auto at0 = morph.asCubics(0);
  const auto at1 = morph.asCubics(1);
  const auto at2 = morph.asCubics(2);
  // Away from the closing anchor, every number moves on linearly.
  for (int k = 0; k < 8; ++k) {
    // Linear in t: value(2) = value(1) + (value(1) − value(0)) for each of the first cubic's eight
    // numbers.
    EXPECT_NEAR(at2[0].points()[k], 2 * at1[0].points()[k] - at0[0].points()[k], 1e-12);
  }
  // Counts calls only: toPath at a progress must emit one moveTo, one cubicTo per cubic and one
  // close.
  struct Recorder {
    int moves = 0, curves = 0, closes = 0;
    void moveTo(double, double) { ++moves; }
    void cubicTo(double, double, double, double, double, double) { ++curves; }
    void close() { ++closes; }
  } path;
  toPath(morph, 0.5, path);
  EXPECT_EQ(path.moves, 1);
  EXPECT_EQ(path.curves, static_cast<int>(at0.size()));
  EXPECT_EQ(path.closes, 1);
}

}  // namespace
}  // namespace cadrel

/*
 * Gives a polygon's outline a progress scale from 0 to 1 by approximate length. LengthMeasurer
 * measures each cubic by three chords. measurePolygon flattens the features' cubics, sums their
 * measures into normalized running totals and notes the middle of each corner; the private
 * constructor wraps the pieces as MeasuredCubic stretches. cutAndShift rebuilds the same outline
 * so that it starts at another progress.
 */
#include "cadrel_ui/shapes/polygon_measure.h"

#include <algorithm>
#include <limits>

#include "cadrel_ui/shapes/utils.h"

namespace cadrel {
namespace {

struct ProgressAndLength {
  double parameter;
  double length;
};

// Walks the three chords at t = 1/3, 2/3, 1 until the threshold is used up.
ProgressAndLength closestProgressTo(const Cubic& cubic, double threshold) {
  // E.g. three chords of length 1 and a threshold of 1.5: the first chord leaves 0.5, and the
  // second reaches it halfway, giving t = 2/3 - 0.5/3 = 0.5.
  double total = 0;
  double remainder = threshold;
  Point prev = cubic.anchor0();
  for (int i = 1; i <= 3; ++i) {
    const Point point = cubic.pointOnCurve(i / 3.0);
    const double chord = (point - prev).getDistance();
    if (chord >= remainder) {
      // A zero threshold on a zero chord is reached where the chord starts.
      const double fraction = chord > 0 ? remainder / chord : 0.0;
      return {i / 3.0 - (1 - fraction) / 3.0, threshold};
    }
    remainder -= chord;
    total += chord;
    prev = point;
  }
  // A threshold past the total, such as the infinity that measureCubic passes, ends here with the
  // sum of the chords.
  return {1.0, total};
}

}  // namespace

const LengthMeasurer& LengthMeasurer::instance() {
  static const LengthMeasurer measurer;
  return measurer;
}

double LengthMeasurer::measureCubic(const Cubic& c) const {
  return closestProgressTo(c, std::numeric_limits<double>::infinity()).length;
}

double LengthMeasurer::findCubicCutPoint(const Cubic& c, double m) const { return closestProgressTo(c, m).parameter; }

MeasuredCubic::MeasuredCubic(Cubic cubic, double startOutlineProgress, double endOutlineProgress,
                             const Measurer& measurer)
    : measurer_(&measurer),
      cubic_(cubic),
      measuredSize_(measurer.measureCubic(cubic)),
      startOutlineProgress_(startOutlineProgress),
      endOutlineProgress_(endOutlineProgress) {}

std::pair<MeasuredCubic, MeasuredCubic> MeasuredCubic::cutAtProgress(double progress) const {
  const double bounded = std::clamp(progress, startOutlineProgress_, endOutlineProgress_);
  // E.g. a stretch from 0.2 to 0.6 cut at 0.3 gives 0.25, so the cut falls a quarter of the
  // measure in.
  const double relative = (bounded - startOutlineProgress_) / (endOutlineProgress_ - startOutlineProgress_);
  const double t = measurer_->findCubicCutPoint(cubic_, relative * measuredSize_);
  if (!(t >= 0 && t <= 1)) throw ShapeArgumentError("Cubic cut point is expected to be between 0 and 1.");
  const auto [first, second] = cubic_.split(t);
  // The two halves meet at bounded, and each is measured afresh.
  return {MeasuredCubic(first, startOutlineProgress_, bounded, *measurer_),
          MeasuredCubic(second, bounded, endOutlineProgress_, *measurer_)};
}

void MeasuredCubic::updateProgressRange(double endOutlineProgress) {
  if (endOutlineProgress < startOutlineProgress_) {
    throw ShapeArgumentError("endOutlineProgress is expected to be equal or greater than startOutlineProgress");
  }
  endOutlineProgress_ = endOutlineProgress;
}

MeasuredPolygon MeasuredPolygon::measurePolygon(const RoundedPolygon& polygon, const Measurer& measurer) {
  std::vector<Cubic> cubics;
  std::vector<std::pair<FeaturePtr, std::size_t>> featureToCubic;
  for (const FeaturePtr& feature : polygon.features()) {
    const auto& own = feature->cubics();
    for (std::size_t i = 0; i < own.size(); ++i) {
      // The middle cubic of a corner: its arc, or the vertex of a sharp one.
      if (feature->isCorner() && i == own.size() / 2) featureToCubic.emplace_back(feature, cubics.size());
      cubics.push_back(own[i]);
    }
  }
  // Entry k is the measure before cubic k, so there is one more entry than there are cubics.
  std::vector<double> progress{0.0};
  double total = 0;
  for (const Cubic& c : cubics) {
    const double m = measurer.measureCubic(c);
    if (m < 0) throw ShapeStateError("Measured cubic is expected to be greater or equal to zero");
    total += m;
    progress.push_back(total);
  }
  // An outline whose total is zero gives NaN here; the constructor drops those steps and then
  // throws.
  for (double& p : progress) p /= total;

  std::vector<ProgressableFeature> features;
  for (const auto& [feature, index] : featureToCubic) {
    // A corner sits at the midpoint of its middle cubic's stretch, e.g. 0.2 to 0.3 gives 0.25.
    features.push_back({positiveModulo((progress[index] + progress[index + 1]) / 2, 1), feature});
  }
  return MeasuredPolygon(measurer, std::move(features), cubics, progress);
}

MeasuredPolygon::MeasuredPolygon(const Measurer& measurer, std::vector<ProgressableFeature> features,
                                 const std::vector<Cubic>& cubics, const std::vector<double>& outlineProgress)
    : measurer_(&measurer), features_(std::move(features)) {
  // start moves on only for kept pieces, so a dropped piece's bit of progress goes to the next
  // kept piece and the stretches stay contiguous.
  double start = 0;
  for (std::size_t i = 0; i < cubics.size(); ++i) {
    // NaN steps (an outline of no length) are left out as well.
    if (outlineProgress[i + 1] - outlineProgress[i] > distanceTolerance) {
      cubics_.emplace_back(cubics[i], start, outlineProgress[i + 1], measurer);
      start = outlineProgress[i + 1];
    }
  }
  if (cubics_.empty()) throw ShapeStateError("Polygon outline has no measurable length.");
  // Forced to 1 so that rounding in the totals leaves no gap at the wrap.
  cubics_.back().updateProgressRange(1.0);
}

const MeasuredCubic* MeasuredPolygon::getOrNull(std::ptrdiff_t index) const {
  if (index < 0 || index >= static_cast<std::ptrdiff_t>(cubics_.size())) return nullptr;
  return &cubics_[index];
}

MeasuredPolygon MeasuredPolygon::cutAndShift(double cuttingPoint) const {
  if (!(cuttingPoint >= 0 && cuttingPoint <= 1)) {
    throw ShapeArgumentError("Cutting point is expected to be between 0 and 1");
  }
  if (cuttingPoint < distanceTolerance) return *this;

  const std::size_t n = cubics_.size();
  // The last cubic is the fallback if no stretch holds the point.
  std::size_t target = n - 1;
  for (std::size_t i = 0; i < n; ++i) {
    if (cubics_[i].startOutlineProgress() <= cuttingPoint && cuttingPoint <= cubics_[i].endOutlineProgress()) {
      target = i;
      break;
    }
  }
  const auto [head, tail] = cubics_[target].cutAtProgress(cuttingPoint);

  // The pieces run as the tail, then the n - 1 cubics after the target, then the head, making n +
  // 1 pieces.
  std::vector<Cubic> cubics{tail.cubic()};
  for (std::size_t i = 1; i < n; ++i) cubics.push_back(cubics_[(i + target) % n].cubic());
  cubics.push_back(head.cubic());

  std::vector<double> progress{0.0};
  for (std::size_t j = 1; j <= n; ++j) {
    // E.g. four stretches of 0.25 cut at 0.3: the target is 1, the ends are 0.2, 0.45, 0.7 and
    // 0.95, and then 1 for the head. A cut exactly on a stretch's end leaves a zero-length tail,
    // which the constructor drops.
    progress.push_back(positiveModulo(cubics_[(target + j - 1) % n].endOutlineProgress() - cuttingPoint, 1));
  }
  progress.push_back(1.0);

  std::vector<ProgressableFeature> features;
  for (const ProgressableFeature& f : features_) {
    features.push_back({positiveModulo(f.progress - cuttingPoint, 1), f.feature});
  }
  return MeasuredPolygon(*measurer_, std::move(features), cubics, progress);
}

}  // namespace cadrel

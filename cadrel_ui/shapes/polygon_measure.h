// A polygon's outline measured by approximate arc length, so that every
// point of it has an outline progress from 0 to 1, with each corner's
// progress. Immutable after construction; safe to share.
//
//   MeasuredPolygon m = MeasuredPolygon::measurePolygon(polygon);
//   MeasuredPolygon turned = m.cutAndShift(0.25);   // progress 0.25 becomes 0
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "cadrel_ui/shapes/cubic.h"
#include "cadrel_ui/shapes/features.h"
#include "cadrel_ui/shapes/rounded_polygon.h"

namespace cadrel {

class Measurer {
 public:
  virtual ~Measurer() = default;
  // A measure of at least 0.
  virtual double measureCubic(const Cubic& c) const = 0;
  // The curve parameter in [0, 1] where the measure from the start reaches m.
  virtual double findCubicCutPoint(const Cubic& c, double m) const = 0;
};

// Measures by the lengths of three chords per cubic; no state.
class LengthMeasurer final : public Measurer {
 public:
  static const LengthMeasurer& instance();
  double measureCubic(const Cubic& c) const override;
  double findCubicCutPoint(const Cubic& c, double m) const override;
};

class MeasuredCubic {
 public:
  MeasuredCubic(Cubic cubic, double startOutlineProgress, double endOutlineProgress,
                const Measurer& measurer = LengthMeasurer::instance());

  const Cubic& cubic() const { return cubic_; }
  double measuredSize() const { return measuredSize_; }
  double startOutlineProgress() const { return startOutlineProgress_; }
  double endOutlineProgress() const { return endOutlineProgress_; }

  // Splits where the outline reaches progress (clamped to this cubic's stretch).
  std::pair<MeasuredCubic, MeasuredCubic> cutAtProgress(double progress) const;
  // Throws ShapeArgumentError when end would fall below the start.
  void updateProgressRange(double endOutlineProgress);

 private:
  const Measurer* measurer_;
  Cubic cubic_;
  double measuredSize_;
  double startOutlineProgress_;
  double endOutlineProgress_;
};

// A corner and the outline progress of its middle. Compared by identity.
struct ProgressableFeature {
  double progress;
  FeaturePtr feature;
};

class MeasuredPolygon {
 public:
  static MeasuredPolygon measurePolygon(const RoundedPolygon& polygon,
                                        const Measurer& measurer = LengthMeasurer::instance());

  // The same outline starting at cuttingPoint; the polygon itself below the tolerance.
  MeasuredPolygon cutAndShift(double cuttingPoint) const;

  std::size_t size() const { return cubics_.size(); }
  const MeasuredCubic& operator[](std::size_t index) const { return cubics_[index]; }
  const MeasuredCubic* getOrNull(std::ptrdiff_t index) const;
  const std::vector<MeasuredCubic>& cubics() const { return cubics_; }
  const std::vector<ProgressableFeature>& features() const { return features_; }

 private:
  // Pieces of no progress length are left out; the last one ends at exactly 1.
  MeasuredPolygon(const Measurer& measurer, std::vector<ProgressableFeature> features,
                  const std::vector<Cubic>& cubics, const std::vector<double>& outlineProgress);

  const Measurer* measurer_;
  std::vector<MeasuredCubic> cubics_;
  std::vector<ProgressableFeature> features_;
};

}  // namespace cadrel

// A circular, piecewise-linear map between two outline progress scales,
// given by pairs of matching progress values. Immutable; safe to share.
//
//   DoubleMapper m({{0.0, 0.1}, {0.5, 0.7}});
//   double q = m.map(0.25);   // 0.4
#pragma once

#include <utility>
#include <vector>

namespace cadrel {

// The distance between two progress values on a circle of circumference 1.
double progressDistance(double a, double b);
// Whether progress lies between start and end going up, wrapping through 0 (ends included).
bool progressInRange(double progress, double start, double end);
// Maps x from the circular scale xs to ys. Throws ShapeStateError when no segment holds x.
double linearMap(const std::vector<double>& xValues, const std::vector<double>& yValues, double x);
// Values must be in [0, 1), distinct and run upward, wrapping at most once.
// Throws ShapeArgumentError.
void validateProgress(const std::vector<double>& values);

class DoubleMapper {
 public:
  explicit DoubleMapper(const std::vector<std::pair<double, double>>& mappings);

  static const DoubleMapper& identity();

  double map(double x) const { return linearMap(sourceValues_, targetValues_, x); }
  double mapBack(double x) const { return linearMap(targetValues_, sourceValues_, x); }

 private:
  std::vector<double> sourceValues_;
  std::vector<double> targetValues_;
};

}  // namespace cadrel

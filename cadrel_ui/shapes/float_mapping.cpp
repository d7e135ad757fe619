#include "cadrel_ui/shapes/float_mapping.h"

#include <charconv>
#include <cmath>
#include <string>

#include "cadrel_ui/shapes/utils.h"

namespace cadrel {
namespace {

// Each value in the shortest form that reads back the same, joined by ", ".
std::string describe(const std::vector<double>& values) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    char buffer[32];
    // 32 characters hold any double's shortest round-trip form.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, values[i]);
    out.append(buffer, result.ptr);
  }
  return out;
}

}  // namespace

double progressDistance(double a, double b) {
  const double d = std::abs(a - b);
  // Progress wraps at 1, e.g. 0.9 and 0.1 are 0.2 apart, not 0.8.
  return std::min(d, 1 - d);
}

bool progressInRange(double progress, double start, double end) {
  // When end < start the range crosses 1, e.g. start 0.9, end 0.1 accepts 0.95 and 0.05.
  if (end >= start) return start <= progress && progress <= end;
  return progress >= start || progress <= end;
}

double linearMap(const std::vector<double>& xValues, const std::vector<double>& yValues, double x) {
  const std::size_t n = xValues.size();
  std::size_t start = n;
  for (std::size_t i = 0; i < n; ++i) {
    if (progressInRange(x, xValues[i], xValues[(i + 1) % n])) {
      start = i;
      break;
    }
  }
  // Reached when no segment contains x, including an empty list.
  if (start == n) throw ShapeStateError("segmentStartIndex not found.");
  const std::size_t end = (start + 1) % n;
  const double sizeX = positiveModulo(xValues[end] - xValues[start], 1);
  const double sizeY = positiveModulo(yValues[end] - yValues[start], 1);
  // E.g. x values 0.8 then 0.2 and x = 0.9: sizeX = 0.4 and position = 0.1 / 0.4 = 0.25; segments
  // under 0.001 wide map to their middle instead of dividing by almost zero.
  const double position = sizeX < 0.001 ? 0.5 : positiveModulo(x - xValues[start], 1) / sizeX;
  return positiveModulo(yValues[start] + sizeY * position, 1);
}

void validateProgress(const std::vector<double>& values) {
  if (values.empty()) throw ShapeArgumentError("List is empty.");
  // Starting from the last value counts the wrap from last back to first and catches a first–last
  // repeat; e.g. {0.2, 0.7, 0.5} wraps at 0.2 and at 0.5 and is rejected.
  double prev = values.back();
  int wraps = 0;
  for (double v : values) {
    // Written as a negation so NaN fails too.
    if (!(v >= 0 && v < 1)) {
      throw ShapeArgumentError("FloatMapping - Progress outside of range: " + describe(values));
    }
    if (progressDistance(v, prev) <= distanceTolerance) {
      throw ShapeArgumentError("FloatMapping - Progress repeats a value: " + describe(values));
    }
    if (v < prev) {
      ++wraps;
      if (wraps > 1) throw ShapeArgumentError("FloatMapping - Progress wraps more than once: " + describe(values));
    }
    prev = v;
  }
}

DoubleMapper::DoubleMapper(const std::vector<std::pair<double, double>>& mappings) {
  for (const auto& [source, target] : mappings) {
    sourceValues_.push_back(source);
    targetValues_.push_back(target);
  }
  validateProgress(sourceValues_);
  validateProgress(targetValues_);
}

const DoubleMapper& DoubleMapper::identity() {
  // Built on first use and shared by every caller.
  static const DoubleMapper mapper({{0.0, 0.0}, {0.5, 0.5}});
  return mapper;
}

}  // namespace cadrel

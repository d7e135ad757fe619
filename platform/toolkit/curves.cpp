/*
 * Evaluates easing curves and defines the shared standard set. Curve::transform pins t at or below
 * 0 to 0 and t at or above 1 to 1, so each subclass's transformInternal runs only for t strictly
 * between 0 and 1. Cubic solves its Bézier numerically. Interval rescales time before passing it
 * to an optional inner curve. The named curves are built once here as shared immutable instances.
 */
#include "platform/toolkit/curves.h"

#include <algorithm>
#include <cmath>

namespace ui {

// Clamping here rather than in subclasses gives every curve exact ends, and it means Threshold,
// ElasticOutCurve and the Bézier search never see t outside (0, 1).
double Curve::transform(double t) const {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  return transformInternal(t);
}

double Cubic::transformInternal(double t) const {
  // One coordinate of a cubic Bézier whose ends are 0 and 1, at parameter m, with control values
  // p1 and p2. It is called with (a, c) for x and with (b, d) for y. For easeInOut at m = 0.5, x =
  // 0.1575 + 0.2175 + 0.125 = 0.5.
  auto eval = [](double p1, double p2, double m) { return 3 * p1 * (1 - m) * (1 - m) * m + 3 * p2 * (1 - m) * m * m + m * m * m; };
  // Bisection on x(m) = t; the curve's x is monotonic for control x in [0, 1].
  double lo = 0, hi = 1;
  // Sixty halvings shrink the bracket to 2^-60, far below the 1e-7 tolerance, so the loop normally
  // returns early.
  for (int i = 0; i < 60; ++i) {
    double mid = (lo + hi) / 2;
    double x = eval(a_, c_, mid);
    // Once x matches t, the y value at the same parameter is the answer. For easeInOut at t = 0.5
    // the search stops on the first midpoint and returns 0.5.
    if (std::abs(t - x) < 1e-7) return eval(b_, d_, mid);
    if (x < t)
      lo = mid;
    else
      hi = mid;
  }
  // Reached only if the tolerance is never met; the midpoint of the final bracket is used.
  return eval(b_, d_, (lo + hi) / 2);
}

double Interval::transformInternal(double t) const {
  // Time before begin_ clamps to 0 and time after end_ clamps to 1. With begin 0.2 and end 0.6, t
  // = 0.4 becomes v = 0.5, and t = 0.1 becomes 0.
  double v = std::clamp((t - begin_) / (end_ - begin_), 0.0, 1.0);
  // Exact ends skip the inner curve, and a null curve_ leaves progress linear inside the interval.
  if (v == 0 || v == 1) return v;
  return curve_ ? curve_->transform(v) : v;
}

double ElasticOutCurve::transformInternal(double t) const {
  // s shifts the sine by a quarter period, so at t = 0 it sits at -1 and the result starts at 0.
  // With the default 0.4, s = 0.1, and t = 0.5 gives 2^-5 * sin(2π) + 1 = 1. The 2^(-10t) factor
  // damps the swing around 1.
  double s = period_ / 4;
  return std::pow(2, -10 * t) * std::sin((t - s) * (2 * M_PI) / period_) + 1;
}

namespace {
CurvePtr cubic(double a, double b, double c, double d) { return std::make_shared<Cubic>(a, b, c, d); }

class DecelerateCurve final : public Curve {
 public:
  // At t = 0.5 this gives 1 - 0.25 = 0.75: the curve is fast at first and slows toward the end.
  double transformInternal(double t) const override { return 1 - (1 - t) * (1 - t); }
};
}  // namespace

// Built during static initialisation and shared; CurvePtr points to const, so no caller can mutate
// them.
const CurvePtr Curves::linear = std::make_shared<Linear>();
const CurvePtr Curves::ease = cubic(0.25, 0.1, 0.25, 1.0);
const CurvePtr Curves::easeIn = cubic(0.42, 0.0, 1.0, 1.0);
const CurvePtr Curves::easeOut = cubic(0.0, 0.0, 0.58, 1.0);
const CurvePtr Curves::easeInOut = cubic(0.42, 0.0, 0.58, 1.0);
const CurvePtr Curves::fastOutSlowIn = cubic(0.4, 0.0, 0.2, 1.0);
const CurvePtr Curves::slowMiddle = cubic(0.15, 0.85, 0.85, 0.15);
const CurvePtr Curves::linearToEaseOut = cubic(0.35, 0.91, 0.33, 0.97);
const CurvePtr Curves::easeInToLinear = cubic(0.67, 0.03, 0.65, 0.09);
const CurvePtr Curves::fastLinearToSlowEaseIn = cubic(0.18, 1.0, 0.04, 1.0);
const CurvePtr Curves::easeInSine = cubic(0.47, 0.0, 0.745, 0.715);
const CurvePtr Curves::easeOutSine = cubic(0.39, 0.575, 0.565, 1.0);
const CurvePtr Curves::easeInOutSine = cubic(0.445, 0.05, 0.55, 0.95);
const CurvePtr Curves::easeInQuad = cubic(0.55, 0.085, 0.68, 0.53);
const CurvePtr Curves::easeOutQuad = cubic(0.25, 0.46, 0.45, 0.94);
const CurvePtr Curves::easeInOutQuad = cubic(0.455, 0.03, 0.515, 0.955);
const CurvePtr Curves::easeInCubic = cubic(0.55, 0.055, 0.675, 0.19);
const CurvePtr Curves::easeOutCubic = cubic(0.215, 0.61, 0.355, 1.0);
const CurvePtr Curves::easeInOutCubic = cubic(0.645, 0.045, 0.355, 1.0);
const CurvePtr Curves::easeInQuart = cubic(0.895, 0.03, 0.685, 0.22);
const CurvePtr Curves::easeOutQuart = cubic(0.165, 0.84, 0.44, 1.0);
const CurvePtr Curves::easeInOutQuart = cubic(0.77, 0.0, 0.175, 1.0);
const CurvePtr Curves::easeInQuint = cubic(0.755, 0.05, 0.855, 0.06);
const CurvePtr Curves::easeOutQuint = cubic(0.23, 1.0, 0.32, 1.0);
const CurvePtr Curves::easeInOutQuint = cubic(0.86, 0.0, 0.07, 1.0);
const CurvePtr Curves::easeInExpo = cubic(0.95, 0.05, 0.795, 0.035);
const CurvePtr Curves::easeOutExpo = cubic(0.19, 1.0, 0.22, 1.0);
const CurvePtr Curves::easeInOutExpo = cubic(1.0, 0.0, 0.0, 1.0);
const CurvePtr Curves::easeInCirc = cubic(0.6, 0.04, 0.98, 0.335);
const CurvePtr Curves::easeOutCirc = cubic(0.075, 0.82, 0.165, 1.0);
const CurvePtr Curves::easeInOutCirc = cubic(0.785, 0.135, 0.15, 0.86);
const CurvePtr Curves::easeInBack = cubic(0.6, -0.28, 0.735, 0.045);
const CurvePtr Curves::easeOutBack = cubic(0.175, 0.885, 0.32, 1.275);
const CurvePtr Curves::easeInOutBack = cubic(0.68, -0.55, 0.265, 1.55);
const CurvePtr Curves::decelerate = std::make_shared<DecelerateCurve>();
const CurvePtr Curves::elasticOut = std::make_shared<ElasticOutCurve>();

}  // namespace ui

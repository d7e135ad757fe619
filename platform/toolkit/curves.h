// Easing curves: maps of t in [0, 1] with transform(0) = 0 and
// transform(1) = 1. Curves are immutable and shared.
//
//   double v = Curves::easeInOut->transform(0.3);
#pragma once

#include <memory>

namespace ui {

// Base for all curves. Callers use transform, and subclasses implement only transformInternal.
class Curve {
 public:
  virtual ~Curve() = default;
  // Ends are exact; the curve is only consulted inside.
  double transform(double t) const;
  // Reached only through transform, so implementations may assume 0 < t < 1.
  virtual double transformInternal(double t) const = 0;
};

using CurvePtr = std::shared_ptr<const Curve>;

class Linear final : public Curve {
 public:
  // Identity inside (0, 1); the ends come from transform.
  double transformInternal(double t) const override { return t; }
};

// A cubic Bézier from (0, 0) to (1, 1) with control points (a, b) and (c, d).
class Cubic final : public Curve {
 public:
  // a and c are the x coordinates of the control points, and b and d are the y coordinates. Only x
  // is searched by bisection, so y may leave [0, 1], as easeInOutBack's -0.55 and 1.55 do.
  Cubic(double a, double b, double c, double d) : a_(a), b_(b), c_(c), d_(d) {}
  double transformInternal(double t) const override;

 private:
  double a_, b_, c_, d_;
};

class Interval final : public Curve {
 public:
  // Active only between begin and end. The curve, if given, shapes the progress inside that span.
  Interval(double begin, double end, CurvePtr curve = nullptr) : begin_(begin), end_(end), curve_(std::move(curve)) {}
  double transformInternal(double t) const override;

 private:
  double begin_, end_;
  // Null means progress inside the interval is linear.
  CurvePtr curve_;
};

class Threshold final : public Curve {
 public:
  explicit Threshold(double threshold) : threshold_(threshold) {}
  // A step in which t equal to the threshold already yields 1. Threshold(0.5) gives 0 at 0.49 and
  // 1 at 0.5.
  double transformInternal(double t) const override { return t < threshold_ ? 0 : 1; }

 private:
  double threshold_;
};

// The curve run backwards: 1 - f(1 - t).
class FlippedCurve final : public Curve {
 public:
  explicit FlippedCurve(CurvePtr c) : curve_(std::move(c)) {}
  // With the decelerate curve, t = 0.5 gives 1 - 0.75 = 0.25.
  double transformInternal(double t) const override { return 1 - curve_->transform(1 - t); }

 private:
  CurvePtr curve_;
};

class ElasticOutCurve final : public Curve {
 public:
  // period sets the oscillation length in units of t, so smaller values give more wobbles before
  // the curve settles at 1.
  explicit ElasticOutCurve(double period = 0.4) : period_(period) {}
  double transformInternal(double t) const override;

 private:
  // Also fixes the quarter-period phase shift used in transformInternal.
  double period_;
};

// The standard curves.
struct Curves {
  static const CurvePtr linear;
  static const CurvePtr ease;
  static const CurvePtr easeIn;
  static const CurvePtr easeOut;
  static const CurvePtr easeInOut;
  static const CurvePtr fastOutSlowIn;
  static const CurvePtr slowMiddle;
  static const CurvePtr linearToEaseOut;
  static const CurvePtr easeInToLinear;
  static const CurvePtr fastLinearToSlowEaseIn;
  static const CurvePtr easeInSine;
  static const CurvePtr easeOutSine;
  static const CurvePtr easeInOutSine;
  static const CurvePtr easeInQuad;
  static const CurvePtr easeOutQuad;
  static const CurvePtr easeInOutQuad;
  static const CurvePtr easeInCubic;
  static const CurvePtr easeOutCubic;
  static const CurvePtr easeInOutCubic;
  static const CurvePtr easeInQuart;
  static const CurvePtr easeOutQuart;
  static const CurvePtr easeInOutQuart;
  static const CurvePtr easeInQuint;
  static const CurvePtr easeOutQuint;
  static const CurvePtr easeInOutQuint;
  static const CurvePtr easeInExpo;
  static const CurvePtr easeOutExpo;
  static const CurvePtr easeInOutExpo;
  static const CurvePtr easeInCirc;
  static const CurvePtr easeOutCirc;
  static const CurvePtr easeInOutCirc;
  static const CurvePtr easeInBack;
  static const CurvePtr easeOutBack;
  static const CurvePtr easeInOutBack;
  static const CurvePtr decelerate;
  static const CurvePtr elasticOut;
};

}  // namespace ui

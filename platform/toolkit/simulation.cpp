/*
 * Gives closed-form positions and velocities for springs, friction, gravity and a clamping
 * wrapper. The spring constructor classifies damping from the discriminant c² − 4mk and solves for
 * the constants that match the start displacement and velocity. displacement and velocityAt
 * evaluate that solution relative to end; x, dx and isDone build on them. Friction decays velocity
 * by drag^t and integrates it for position.
 */
#include "platform/toolkit/simulation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ui {

SpringDescription SpringDescription::withDampingRatio(double mass, double stiffness, double ratio) {
  // Example: mass 1, stiffness 100 and ratio 1 give damping 20.
  return {mass, stiffness, ratio * 2 * std::sqrt(mass * stiffness)};
}

SpringDescription SpringDescription::withDurationAndBounce(double duration, double bounce) {
  // Example: duration 0.5 gives stiffness (4π)², about 157.9. Bounce 0.3 gives ratio 0.7, and
  // bounce −0.5 gives ratio 2, which is overdamped.
  double stiffness = std::pow(2 * M_PI / duration, 2);
  double ratio = bounce >= 0 ? 1 - bounce : 1 / (1 + bounce);
  return withDampingRatio(1, stiffness, ratio);
}

double SpringDescription::dampingRatio() const { return damping / (2 * std::sqrt(mass * stiffness)); }

SpringSimulation::SpringSimulation(SpringDescription s, double start, double end, double velocity, Tolerance t,
                                   bool snapToEnd)
    : Simulation(t), end_(end), snap_(snapToEnd) {
  // The motion is solved as displacement from end, so it settles toward 0.
  double x0 = start - end;
  double cmk = s.damping * s.damping - 4 * s.mass * s.stiffness;
  // Treat a discriminant within rounding of zero as critical damping, so
  // springs built from a ratio of exactly 1 take the critical form.
  double scale = std::max(1.0, 4 * s.mass * s.stiffness);
  if (std::abs(cmk) <= 1e-9 * scale) {
    type_ = SpringType::criticallyDamped;
    r1_ = -s.damping / (2 * s.mass);
    c1_ = x0;
    // Chosen so that displacement at t=0 is x0 and velocity at t=0 is the given velocity.
    c2_ = velocity - r1_ * x0;
  } else if (cmk > 0) {
    type_ = SpringType::overDamped;
    r1_ = (-s.damping - std::sqrt(cmk)) / (2 * s.mass);
    r2_ = (-s.damping + std::sqrt(cmk)) / (2 * s.mass);
    // Solves c1 + c2 = x0 and r1·c1 + r2·c2 = velocity.
    c2_ = (velocity - r1_ * x0) / (r2_ - r1_);
    c1_ = x0 - c2_;
  } else {
    type_ = SpringType::underDamped;
    w_ = std::sqrt(4 * s.mass * s.stiffness - s.damping * s.damping) / (2 * s.mass);
    r1_ = -s.damping / (2 * s.mass);
    c1_ = x0;
    // From velocity at 0, which is r1·c1 + w·c2.
    c2_ = (velocity - r1_ * x0) / w_;
  }
}

double SpringSimulation::displacement(double t) const {
  switch (type_) {
    case SpringType::criticallyDamped: return (c1_ + c2_ * t) * std::exp(r1_ * t);
    case SpringType::overDamped: return c1_ * std::exp(r1_ * t) + c2_ * std::exp(r2_ * t);
    case SpringType::underDamped: return std::exp(r1_ * t) * (c1_ * std::cos(w_ * t) + c2_ * std::sin(w_ * t));
  }
  return 0;
}

double SpringSimulation::velocityAt(double t) const {
  switch (type_) {
    case SpringType::criticallyDamped: {
      double e = std::exp(r1_ * t);
      // Product rule applied to (c1 + c2·t)·e^(r1·t).
      return r1_ * (c1_ + c2_ * t) * e + c2_ * e;
    }
    case SpringType::overDamped: return c1_ * r1_ * std::exp(r1_ * t) + c2_ * r2_ * std::exp(r2_ * t);
    case SpringType::underDamped: {
      double e = std::exp(r1_ * t);
      return e * ((c2_ * w_ + c1_ * r1_) * std::cos(w_ * t) + (c2_ * r1_ - c1_ * w_) * std::sin(w_ * t));
    }
  }
  return 0;
}

double SpringSimulation::x(double t) const {
  // With snapping, once settled the spring reports exactly end and, in dx, zero velocity instead
  // of a tiny residue.
  if (snap_ && isDone(t)) return end_;
  return end_ + displacement(t);
}

double SpringSimulation::dx(double t) const {
  if (snap_ && isDone(t)) return 0;
  return velocityAt(t);
}

bool SpringSimulation::isDone(double t) const {
  // Both conditions must hold, so a spring passing through end at speed is not done.
  return std::abs(displacement(t)) < tolerance.distance && std::abs(velocityAt(t)) < tolerance.velocity;
}

FrictionSimulation::FrictionSimulation(double drag, double position, double velocity, Tolerance t)
    : Simulation(t), drag_(drag), dragLog_(std::log(drag)), x_(position), v_(velocity) {}

double FrictionSimulation::x(double t) const { return x_ + v_ * std::pow(drag_, t) / dragLog_ - v_ / dragLog_; }
double FrictionSimulation::dx(double t) const { return v_ * std::pow(drag_, t); }
double FrictionSimulation::finalX() const { return x_ - v_ / dragLog_; }
// Settles on velocity alone; position is not checked.
bool FrictionSimulation::isDone(double t) const { return std::abs(dx(t)) < tolerance.velocity; }

GravitySimulation::GravitySimulation(double acceleration, double distance, double endDistance, double velocity)
    : a_(acceleration), x_(distance), v_(velocity), end_(endDistance) {}

// Done once the absolute position reaches endDistance.
bool GravitySimulation::isDone(double t) const { return std::abs(x(t)) >= end_; }

ClampedSimulation::ClampedSimulation(std::shared_ptr<const Simulation> s, double xMin, double xMax, double dxMin,
                                     double dxMax)
    : sim_(std::move(s)), xMin_(xMin), xMax_(xMax), dxMin_(dxMin), dxMax_(dxMax) {}

// std::clamp needs min ≤ max. isDone uses the unclamped inner simulation.
double ClampedSimulation::x(double t) const { return std::clamp(sim_->x(t), xMin_, xMax_); }
double ClampedSimulation::dx(double t) const { return std::clamp(sim_->dx(t), dxMin_, dxMax_); }

}  // namespace ui

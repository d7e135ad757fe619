// Physics simulations in seconds: position x(t), velocity dx(t) and whether
// the motion has settled. Springs take the closed-form solution of a damped
// harmonic oscillator. Immutable after construction.
//
//   auto spring = SpringDescription::withDurationAndBounce(0.3, 0);
//   SpringSimulation sim(spring, 0, 1, 0);
#pragma once

#include <memory>

namespace ui {

struct Tolerance {
  double distance = 1e-3, time = 1e-3, velocity = 1e-3;
};

class Simulation {
 public:
  explicit Simulation(Tolerance t = {}) : tolerance(t) {}
  virtual ~Simulation() = default;
  virtual double x(double time) const = 0;
  virtual double dx(double time) const = 0;
  virtual bool isDone(double time) const = 0;
  Tolerance tolerance;
};

struct SpringDescription {
  double mass = 1, stiffness = 100, damping = 20;

  // damping = ratio * 2 * sqrt(stiffness * mass)
  static SpringDescription withDampingRatio(double mass, double stiffness, double ratio = 1);
  // A spring perceived to take `duration` seconds: mass 1, stiffness
  // (2π / duration)², damping ratio 1 - bounce for bounce >= 0 and
  // 1 / (1 + bounce) below.
  static SpringDescription withDurationAndBounce(double duration = 0.5, double bounce = 0);
  double dampingRatio() const;
  bool operator==(const SpringDescription&) const = default;
};

enum class SpringType { criticallyDamped, underDamped, overDamped };

class SpringSimulation : public Simulation {
 public:
  SpringSimulation(SpringDescription spring, double start, double end, double velocity, Tolerance t = {},
                   bool snapToEnd = false);
  double x(double time) const override;
  double dx(double time) const override;
  bool isDone(double time) const override;
  SpringType type() const { return type_; }
  double end() const { return end_; }

 private:
  double displacement(double t) const;
  double velocityAt(double t) const;
  SpringType type_;
  double end_;
  double r1_ = 0, r2_ = 0, c1_ = 0, c2_ = 0, w_ = 0;
  bool snap_;
};

// Slows down exponentially: velocity * drag^t.
class FrictionSimulation : public Simulation {
 public:
  FrictionSimulation(double drag, double position, double velocity, Tolerance t = {});
  double x(double time) const override;
  double dx(double time) const override;
  bool isDone(double time) const override;
  double finalX() const;

 private:
  double drag_, dragLog_, x_, v_;
};

class GravitySimulation : public Simulation {
 public:
  GravitySimulation(double acceleration, double distance, double endDistance, double velocity);
  double x(double time) const override { return x_ + v_ * time + 0.5 * a_ * time * time; }
  double dx(double time) const override { return v_ + time * a_; }
  bool isDone(double time) const override;

 private:
  double a_, x_, v_, end_;
};

// Another simulation with its position and velocity clamped.
class ClampedSimulation : public Simulation {
 public:
  ClampedSimulation(std::shared_ptr<const Simulation> s, double xMin, double xMax, double dxMin, double dxMax);
  double x(double time) const override;
  double dx(double time) const override;
  bool isDone(double time) const override { return sim_->isDone(time); }

 private:
  std::shared_ptr<const Simulation> sim_;
  double xMin_, xMax_, dxMin_, dxMax_;
};

}  // namespace ui

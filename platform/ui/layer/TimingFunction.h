// How an animation's progress follows its time: a cubic Bézier curve from (0, 0) to (1, 1) (the
// platform's linear, ease-in, ease-out and ease-in-out curves), or a damped spring.
#pragma once

namespace ui {

class TimingFunction {
 public:
  static TimingFunction linear() { return cubicBezier(0, 0, 1, 1); }
  static TimingFunction easeIn() { return cubicBezier(0.42, 0, 1, 1); }
  static TimingFunction easeOut() { return cubicBezier(0, 0, 0.58, 1); }
  static TimingFunction easeInEaseOut() { return cubicBezier(0.42, 0, 0.58, 1); }
  // The control points' x values are kept within [0, 1] so that time never runs backwards.
  static TimingFunction cubicBezier(double x1, double y1, double x2, double y2);
  // The curve that AnimationOptions name (ease-in-out when they name none).
  static TimingFunction forOptions(unsigned options);
  // A mass on a spring pulled from 0 to 1, starting at `initialVelocity` (distances per
  // second). Below a damping ratio of 1 it overshoots and swings back; the stiffness is chosen so
  // that it has settled (within 0.1%) after `duration` seconds.
  static TimingFunction spring(double dampingRatio, double initialVelocity, double duration);

  // Progress at `t`, the fraction of the duration gone: 0 at or before 0, exactly 1 at or after
  // 1; a spring may pass 1 on the way.
  double progress(double t) const;

 private:
  enum class Kind { kBezier, kSpring };

  TimingFunction() = default;
  double bezierProgress(double t) const;
  double springProgress(double seconds) const;

  Kind kind_ = Kind::kBezier;
  // Bézier control points.
  double x1_ = 0, y1_ = 0, x2_ = 1, y2_ = 1;
  // Spring: damping ratio, natural frequency (radians per second), initial velocity, duration.
  double zeta_ = 1, omega_ = 0, velocity_ = 0, duration_ = 0;
};

}  // namespace ui

#include "ui/layer/TimingFunction.h"

#include <algorithm>
#include <cmath>

#include "ui/view/ViewAnimation.h"

namespace ui {

namespace {

// The spring is taken as settled once its swing has shrunk to this part of the distance.
constexpr double kSettled = 1e-3;
constexpr double kMinimumDamping = 0.01;

// One coordinate of a cubic Bézier from 0 to 1 with control values a and b, at parameter s.
double bezier(double a, double b, double s) {
  const double r = 1 - s;
  return 3 * r * r * s * a + 3 * r * s * s * b + s * s * s;
}

double bezierSlope(double a, double b, double s) {
  const double r = 1 - s;
  return 3 * r * r * a + 6 * r * s * (b - a) + 3 * s * s * (1 - b);
}

}  // namespace

TimingFunction TimingFunction::cubicBezier(double x1, double y1, double x2, double y2) {
  TimingFunction f;
  f.x1_ = std::clamp(x1, 0.0, 1.0);
  f.y1_ = y1;
  f.x2_ = std::clamp(x2, 0.0, 1.0);
  f.y2_ = y2;
  return f;
}

TimingFunction TimingFunction::forOptions(unsigned options) {
  switch (options & kAnimationOptionCurveMask) {
    case kAnimationOptionCurveEaseIn:
      return easeIn();
    case kAnimationOptionCurveEaseOut:
      return easeOut();
    case kAnimationOptionCurveLinear:
      return linear();
    default:
      return easeInEaseOut();
  }
}

TimingFunction TimingFunction::spring(double dampingRatio, double initialVelocity,
                                      double duration) {
  TimingFunction f;
  f.kind_ = Kind::kSpring;
  f.zeta_ = std::isfinite(dampingRatio) ? std::max(dampingRatio, kMinimumDamping) : 1;
  f.velocity_ = std::isfinite(initialVelocity) ? initialVelocity : 0;
  f.duration_ = duration > 0 ? duration : 0;
  if (f.duration_ == 0) return f;
  const double logSettled = -std::log(kSettled);
  if (f.zeta_ < 1) {
    // The swing's envelope is e^(-zeta omega t).
    f.omega_ = logSettled / (f.zeta_ * f.duration_);
  } else if (f.zeta_ == 1) {
    // (1 + u) e^-u falls to kSettled at u = omega t; solved by Newton's method.
    double u = logSettled;
    for (int i = 0; i < 20; ++i) {
      const double value = (1 + u) * std::exp(-u) - kSettled;
      u -= value / (-u * std::exp(-u));
    }
    f.omega_ = u / f.duration_;
  } else {
    // The slower of the two decays decides.
    f.omega_ = logSettled / (f.duration_ * (f.zeta_ - std::sqrt(f.zeta_ * f.zeta_ - 1)));
  }
  return f;
}

double TimingFunction::progress(double t) const {
  if (!(t > 0)) return 0;
  if (t >= 1) return 1;
  return kind_ == Kind::kBezier ? bezierProgress(t) : springProgress(t * duration_);
}

double TimingFunction::bezierProgress(double t) const {
  // Find the parameter whose x is t: Newton's method, with bisection when the slope is flat.
  double s = t;
  for (int i = 0; i < 8; ++i) {
    const double error = bezier(x1_, x2_, s) - t;
    if (std::abs(error) < 1e-7) return bezier(y1_, y2_, s);
    const double slope = bezierSlope(x1_, x2_, s);
    if (std::abs(slope) < 1e-6) break;
    s -= error / slope;
  }
  double lo = 0, hi = 1;
  s = t;
  for (int i = 0; i < 50 && hi - lo > 1e-9; ++i) {
    if (bezier(x1_, x2_, s) < t) {
      lo = s;
    } else {
      hi = s;
    }
    s = (lo + hi) / 2;
  }
  return bezier(y1_, y2_, s);
}

double TimingFunction::springProgress(double seconds) const {
  // x(t) = 1 - displacement(t), with displacement 1 and speed -velocity at the start.
  const double z = zeta_, w = omega_, v = velocity_, t = seconds;
  if (z < 1) {
    const double wd = w * std::sqrt(1 - z * z);
    const double b = (z * w - v) / wd;
    return 1 - std::exp(-z * w * t) * (std::cos(wd * t) + b * std::sin(wd * t));
  }
  if (z == 1) return 1 - std::exp(-w * t) * (1 + (w - v) * t);
  const double root = w * std::sqrt(z * z - 1);
  const double r1 = -z * w + root, r2 = -z * w - root;
  const double c1 = (-v - r2) / (r1 - r2);
  return 1 - (c1 * std::exp(r1 * t) + (1 - c1) * std::exp(r2 * t));
}

}  // namespace ui

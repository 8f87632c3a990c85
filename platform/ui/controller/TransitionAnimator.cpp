/*
 * Runs a timed transition on the main run loop: start() makes the first step at once, tick() feeds
 * eased progress to the step, and finishNow() makes the last step and runs the completion. The
 * running_ flag lets a transition end once, by finishing or by cancelling.
 */
#include "ui/controller/TransitionAnimator.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/Clock.h"
#include "base/RunLoop.h"
#include "base/Timer.h"

namespace ui {

std::shared_ptr<TransitionAnimator> TransitionAnimator::start(double duration, Curve curve,
                                                              Step step, Completion completion) {
  std::shared_ptr<TransitionAnimator> animator(
      new TransitionAnimator(duration, curve, std::move(step), std::move(completion)));
  if (animator->step_) animator->step_(0);
  // Written this way round, the test also sends a NaN duration down the unanimated path.
  if (!(duration > 0)) {
    base::RunLoop::main().post([animator] { animator->finishNow(); });
    return animator;
  }
  animator->startTime_ = base::Clock::now();
  std::weak_ptr<TransitionAnimator> weak = animator;
  // The run loop holds the timer and the timer the animator, so a transition nobody keeps a
  // handle to still runs to its end.
  animator->timer_ =
      base::Timer::create(kFrameInterval, true, [animator](base::Timer&) { animator->tick(); });
  base::RunLoop::main().addTimer(animator->timer_);
  return animator;
}

TransitionAnimator::TransitionAnimator(double duration, Curve curve, Step step,
                                       Completion completion)
    : duration_(duration),
      curve_(curve),
      step_(std::move(step)),
      completion_(std::move(completion)) {}

TransitionAnimator::~TransitionAnimator() {
  if (timer_) timer_->invalidate();
}

// At t = 0.5 kEaseOut gives 1 - 0.125 = 0.875. At t = 0.25 kEaseInOut gives 4 * 0.015625 = 0.0625,
// and at 0.75 it gives 1 - 0.125 / 2 = 0.9375.
double TransitionAnimator::ease(Curve curve, double t) {
  t = std::clamp(t, 0.0, 1.0);
  switch (curve) {
    case Curve::kLinear:
      return t;
    case Curve::kEaseOut:
      return 1 - (1 - t) * (1 - t) * (1 - t);
    case Curve::kEaseInOut:
      return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
  }
  return t;
}

void TransitionAnimator::tick() {
  if (!running_) return;
  // Progress comes from elapsed time and not from a frame count, so a late frame skips ahead and
  // the length stays the same.
  double t = (base::Clock::now() - startTime_) / duration_;
  if (t >= 1) {
    finishNow();
    return;
  }
  if (step_) step_(ease(curve_, t));
}

void TransitionAnimator::finishNow() {
  if (!running_) return;
  // Cleared first, so a step or completion that calls finishNow() or cancel() gets an immediate
  // return.
  running_ = false;
  // Released before they run, so that whatever they capture goes with the transition.
  auto timer = std::move(timer_);
  if (timer) timer->invalidate();
  auto step = std::move(step_);
  auto completion = std::move(completion_);
  if (step) step(1);
  if (completion) completion();
}

void TransitionAnimator::cancel() {
  if (!running_) return;
  running_ = false;
  if (timer_) timer_->invalidate();
  // The timer's callback holds the animator, so letting go of the timer breaks the loop between
  // them.
  timer_.reset();
  step_ = nullptr;
  completion_ = nullptr;
}

}  // namespace ui

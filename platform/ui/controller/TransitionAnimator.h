// Drives one controller transition (a presentation, a push, a bar sliding away) on the main run
// loop: a step function gets the eased progress every frame, then the completion runs. Time is
// base::Clock time, so a test finishes a transition by fast-forwarding its TaskEnvironment.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

namespace base {
class Timer;
}

namespace ui {

class TransitionAnimator : public std::enable_shared_from_this<TransitionAnimator> {
 public:
  enum class Curve { kLinear, kEaseOut, kEaseInOut };
  using Step = std::function<void(double progress)>;
  using Completion = std::function<void()>;

  static constexpr double kFrameInterval = 1.0 / 60;

  // Runs `step` with progress 0 now and then once per frame, with 1 last, then `completion`. A
  // duration of zero or less finishes on the next turn of the main loop, as an unanimated
  // transition does on the platform.
  static std::shared_ptr<TransitionAnimator> start(double duration, Curve curve, Step step,
                                                   Completion completion);

  TransitionAnimator(const TransitionAnimator&) = delete;
  TransitionAnimator& operator=(const TransitionAnimator&) = delete;
  ~TransitionAnimator();

  // Jumps to the end: the last step and the completion run now.
  void finishNow();
  // Stops where it is; neither the last step nor the completion runs.
  void cancel();
  bool isRunning() const { return running_; }

  static double ease(Curve curve, double t);

 private:
  TransitionAnimator(double duration, Curve curve, Step step, Completion completion);
  void tick();

  double duration_;
  Curve curve_;
  Step step_;
  Completion completion_;
  double startTime_ = 0;
  bool running_ = true;
  std::shared_ptr<base::Timer> timer_;
};

}  // namespace ui

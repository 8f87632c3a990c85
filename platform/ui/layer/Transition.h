// A transition kept on a layer under a key (Layer::addTransition): the picture the layer shows
// when it is added cross-fades into whatever the layer draws afterwards, over the duration and
// along the timing curve. It changes only what is drawn, and is dropped when it ends.
#pragma once

#include "ui/layer/TimingFunction.h"

namespace ui {

class Transition {
 public:
  enum class Type { kFade };

  explicit Transition(Type type = Type::kFade) : type_(type) {}

  Type type() const { return type_; }
  double duration() const { return duration_; }
  void setDuration(double seconds) { duration_ = seconds > 0 ? seconds : 0; }
  const TimingFunction& timingFunction() const { return timing_; }
  void setTimingFunction(const TimingFunction& timing) { timing_ = timing; }

 private:
  Type type_;
  double duration_ = 0.25;
  TimingFunction timing_ = TimingFunction::linear();
};

}  // namespace ui

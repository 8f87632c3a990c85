// Animations of view properties (View::animate and its siblings call this). Inside `changes`,
// every animatable layer property that changes is recorded with the value it had (the value on
// screen, when it was already moving). When `changes` returns, the model keeps the new values and
// the layer draws presentation values that move from the old ones to the new on the main run
// loop, one display-link frame at a time: under base::test::TaskEnvironment they finish as
// virtual time is fast-forwarded.
//
// A property that changes again (animated or not) while it moves is taken over from where it is
// drawn; the earlier animation ends unfinished. Main thread only.
#pragma once

#include <functional>

#include "ui/layer/Layer.h"
#include "ui/layer/TimingFunction.h"

namespace ui {

// The bit values are the platform's.
enum AnimationOptions : unsigned {
  // Animated views still take touches (by default they take none while they move).
  kAnimationOptionAllowUserInteraction = 1u << 1,
  // Start from what is on screen; every animation here does, so the flag is accepted as is.
  kAnimationOptionBeginFromCurrentState = 1u << 2,
  kAnimationOptionCurveEaseInOut = 0u << 16,
  kAnimationOptionCurveEaseIn = 1u << 16,
  kAnimationOptionCurveEaseOut = 2u << 16,
  kAnimationOptionCurveLinear = 3u << 16,
  kAnimationOptionCurveMask = 3u << 16,
};

class ViewAnimation {
 public:
  using Changes = std::function<void()>;
  using Completion = std::function<void(bool finished)>;

  // See View::animate(). A duration and delay of zero apply the changes at once and post the
  // completion (finished) to the next run-loop turn; so does a block that changes nothing.
  static void animate(double duration, double delay, unsigned options, const TimingFunction& timing,
                      const Changes& changes, Completion completion);
  // Applies `changes` at once even inside an animation block.
  static void performWithoutAnimation(const Changes& changes);

  // Ends the layer's animations where their model values are; their completions get false.
  static void removeAllAnimations(Layer& layer);
  static bool isAnimating(const Layer& layer);
  // Whether hit testing must pass over the layer's view: it is animating without
  // kAnimationOptionAllowUserInteraction.
  static bool blocksInteraction(const Layer& layer);
};

}  // namespace ui

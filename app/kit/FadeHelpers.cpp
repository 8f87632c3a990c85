#include "kit/FadeHelpers.h"

#include "ui/layer/Transition.h"

namespace farview::kit {

ui::TimingFunction fadeTimingFunction(long curve) {
  switch (curve) {
    case 0:
      return ui::TimingFunction::easeInEaseOut();
    case 1:
      return ui::TimingFunction::easeIn();
    case 2:
      return ui::TimingFunction::easeOut();
    default:
      return ui::TimingFunction::linear();
  }
}

void addFadeAnimationWithDuration(ui::Layer& layer, double duration, long curve) {
  if (!(duration > 0)) return;
  ui::Transition fade(ui::Transition::Type::kFade);
  fade.setDuration(duration);
  fade.setTimingFunction(fadeTimingFunction(curve));
  layer.addTransition(fade, kFadeAnimationKey);
}

void removePreviousFadeAnimation(ui::Layer& layer) {
  layer.removeAnimationForKey(kFadeAnimationKey);
}

}  // namespace farview::kit

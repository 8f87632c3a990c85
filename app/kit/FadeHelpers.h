// A cross-fade on a layer: what it shows now fades into what it draws next.
#pragma once

#include "ui/layer/Layer.h"
#include "ui/layer/TimingFunction.h"

namespace farview::kit {

// The one key the kit's fade lives under, so a new fade replaces the last.
inline constexpr char kFadeAnimationKey[] = "farview.kit.fade";

// Curves as the platform numbers them: 0 ease-in-out, 1 ease-in, 2 ease-out, 3 and anything
// else linear.
ui::TimingFunction fadeTimingFunction(long curve);
// Nothing for a duration of 0 or less (or not a number).
void addFadeAnimationWithDuration(ui::Layer& layer, double duration, long curve);
void removePreviousFadeAnimation(ui::Layer& layer);

}  // namespace farview::kit

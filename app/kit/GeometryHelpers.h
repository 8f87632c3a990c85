// Placing a content size inside a rectangle by a content mode, block timers, and the controller
// at the top of what the application shows.
#pragma once

#include <memory>

#include "base/Timer.h"
#include "gfx/Rect.h"
#include "gfx/Size.h"
#include "ui/controller/ViewController.h"
#include "ui/view/View.h"

namespace farview::kit {

// The rectangle is standardised and the size's sides taken as absolute values first. Aspect fit
// and fill give the zero size at the centre when any side is below 0.01; the positioned modes
// keep the size; scale-to-fill, redraw and unknown modes give the standardised rectangle.
gfx::Rect DYCGRectFitWithContentMode(const gfx::Rect& rect, gfx::Size size, ui::ContentMode mode);

// Timers whose block is handed the firing timer; the first is added to the current run loop.
std::shared_ptr<base::Timer> scheduledTimerWithTimeInterval(double interval,
                                                            base::Timer::Callback block,
                                                            bool repeats);
std::shared_ptr<base::Timer> timerWithTimeInterval(double interval, base::Timer::Callback block,
                                                   bool repeats);

// The topmost controller inside navigation, tab and split containers (a split container's last
// child); any other controller is its own top.
std::shared_ptr<ui::ViewController> topViewControllerOf(
    const std::shared_ptr<ui::ViewController>& controller);
// From the root of the application delegate's window, following presented controllers; null
// when there is no root.
std::shared_ptr<ui::ViewController> topViewController();

}  // namespace farview::kit

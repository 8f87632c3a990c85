/*
 * Holds the display's facts for use across threads: rate and scale are independent relaxed
 * atomics, while the bounds, several numbers that must match, sit behind a mutex.
 */
#include "ui/view/Screen.h"

namespace ui {

std::shared_ptr<Screen> Screen::mainScreen() {
  // Never freed, so it outlives other statics at exit.
  static auto* screen = new std::shared_ptr<Screen>(std::make_shared<Screen>());
  return *screen;
}

int64_t Screen::maximumFramesPerSecond() const {
  return maximumFramesPerSecond_.load(std::memory_order_relaxed);
}

void Screen::setMaximumFramesPerSecond(int64_t framesPerSecond) {
  maximumFramesPerSecond_.store(framesPerSecond, std::memory_order_relaxed);
}

void Screen::setScale(double scale) {
  // Zero, negative and NaN scales leave the old one.
  if (scale > 0) scale_.store(scale, std::memory_order_relaxed);
}

gfx::Rect Screen::bounds() const {
  std::lock_guard lock(mutex_);
  return bounds_;
}

void Screen::setBounds(const gfx::Rect& bounds) {
  std::lock_guard lock(mutex_);
  bounds_ = bounds;
}

}  // namespace ui

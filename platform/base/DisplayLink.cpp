#include "base/DisplayLink.h"

#include "base/RunLoop.h"
#include "base/Timer.h"

namespace base {

DisplayLink::DisplayLink(Callback callback) : callback_(std::move(callback)) {}

DisplayLink::~DisplayLink() {
  if (timer_) timer_->invalidate();
}

std::shared_ptr<DisplayLink> DisplayLink::create(Callback callback) {
  return std::shared_ptr<DisplayLink>(new DisplayLink(std::move(callback)));
}

double DisplayLink::frameDuration() const {
  const int fps =
      preferredFramesPerSecond_ > 0 ? preferredFramesPerSecond_ : kDefaultFramesPerSecond;
  return 1.0 / fps;
}

void DisplayLink::addToRunLoop(RunLoop& loop) {
  if (!valid_ || !runLoop_.expired()) return;
  runLoop_ = loop.weak_from_this();
  restartTimer();
}

void DisplayLink::restartTimer() {
  if (timer_) {
    timer_->invalidate();
    timer_ = nullptr;
  }
  auto loop = runLoop_.lock();
  // A paused link keeps no timer, so an idle screen costs no wake-ups.
  if (!valid_ || paused_ || !loop) return;
  std::weak_ptr<DisplayLink> weak = weak_from_this();
  timer_ = Timer::create(frameDuration(), true, [weak](Timer& timer) {
    if (auto self = weak.lock()) self->frame(timer);
  });
  loop->addTimer(timer_);
}

void DisplayLink::frame(Timer& timer) {
  if (!valid_ || paused_) return;
  // The timer has already moved on to the next frame's date.
  targetTimestamp_ = timer.fireDate();
  timestamp_ = targetTimestamp_ - timer.timeInterval();
  // A copy, so that invalidating from inside the callback is safe.
  Callback callback = callback_;
  if (callback) callback(*this);
}

void DisplayLink::invalidate() {
  if (!valid_) return;
  valid_ = false;
  if (timer_) timer_->invalidate();
  timer_ = nullptr;
  callback_ = nullptr;
}

void DisplayLink::setPaused(bool paused) {
  if (paused_ == paused) return;
  paused_ = paused;
  restartTimer();
}

void DisplayLink::setPreferredFramesPerSecond(int framesPerSecond) {
  framesPerSecond = framesPerSecond > 0 ? framesPerSecond : 0;
  if (preferredFramesPerSecond_ == framesPerSecond) return;
  preferredFramesPerSecond_ = framesPerSecond;
  if (timer_) restartTimer();
}

}  // namespace base

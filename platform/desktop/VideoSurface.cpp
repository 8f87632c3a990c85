#include "desktop/VideoSurface.h"

#include <utility>

#include "ui/view/Window.h"

namespace desktop {

namespace {

// Views this transparent are not drawn, as hit testing treats them.
constexpr double kInvisibleAlpha = 0.01;

}  // namespace

VideoSurface::VideoSurface(std::weak_ptr<ui::View> view, Order order)
    : view_(std::move(view)), order_(order) {}

VideoSurface::Gravity VideoSurface::gravity() const {
  std::lock_guard lock(mutex_);
  return gravity_;
}

void VideoSurface::setGravity(Gravity gravity) {
  std::lock_guard lock(mutex_);
  changed_ |= gravity_ != gravity;
  gravity_ = gravity;
}

void VideoSurface::setFrame(std::shared_ptr<const media::DecodedFrame> frame) {
  uint64_t order = 0;
  std::optional<media::Dimensions> size;
  {
    std::lock_guard lock(mutex_);
    order = ++submitted_;
    size = drawnSize_;
  }
  std::shared_ptr<const media::RgbPicture> rgb;
  if (frame) {
    if (!size) size = frame->dimensions;
    std::lock_guard scaling(scaleMutex_);
    rgb = scaler_.scale(frame, size->width, size->height);
  }
  std::function<void()> arrival;
  // Released outside the lock: the last reference to a picture frees decoder memory.
  std::shared_ptr<const media::DecodedFrame> previous;
  std::shared_ptr<const media::RgbPicture> previousRgb;
  {
    std::lock_guard lock(mutex_);
    if (order < shown_) return;
    shown_ = order;
    previous = std::exchange(frame_, std::move(frame));
    previousRgb = std::exchange(rgb_, std::move(rgb));
    changed_ = true;
    arrival = arrival_;
  }
  if (arrival) arrival();
}

void VideoSurface::setDrawnPixelSize(std::optional<media::Dimensions> size) {
  std::lock_guard lock(mutex_);
  drawnSize_ = size;
}

void VideoSurface::attach(media::SampleBufferDisplayLayer& layer) {
  std::weak_ptr<VideoSurface> weak = weak_from_this();
  layer.setFrameSink([weak](std::shared_ptr<const media::DecodedFrame> frame) {
    if (auto self = weak.lock()) self->setFrame(std::move(frame));
  });
  setFrame(layer.latestFrame());
}

VideoSurface::Picture VideoSurface::takePicture(bool* changed) {
  std::lock_guard lock(mutex_);
  if (changed) *changed = changed_;
  changed_ = false;
  return {frame_, rgb_};
}

std::shared_ptr<const media::DecodedFrame> VideoSurface::frame() const {
  std::lock_guard lock(mutex_);
  return frame_;
}

void VideoSurface::setArrivalHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  arrival_ = std::move(handler);
}

void VideoSurface::setHidden(bool hidden) {
  std::lock_guard lock(mutex_);
  changed_ |= hidden_ != hidden;
  hidden_ = hidden;
}

bool VideoSurface::isHidden() const {
  std::lock_guard lock(mutex_);
  return hidden_;
}

std::optional<gfx::Rect> VideoSurface::clipRect(const ui::Window& window) const {
  auto view = view_.lock();
  if (!view || view->window().get() != &window) return std::nullopt;
  std::optional<gfx::Rect> clip;
  for (auto v = view->superview(); v; v = v->superview()) {
    if (!v->clipsToBounds()) continue;
    const gfx::Rect bounds = v->convertRect(v->bounds(), nullptr).standardized();
    clip = clip ? clip->intersection(bounds) : bounds;
    if (clip->isNull()) return gfx::Rect();
  }
  return clip;
}

std::optional<gfx::Rect> VideoSurface::pictureRect(const ui::Window& window) const {
  auto view = view_.lock();
  auto picture = frame();
  if (!view || !picture || isHidden() || view->window().get() != &window) return std::nullopt;
  for (const ui::View* v = view.get(); v; v = v->superview().get()) {
    if (v->isHidden() || v->alpha() < kInvisibleAlpha) return std::nullopt;
  }
  const gfx::Rect bounds = view->convertRect(view->bounds(), nullptr).standardized();
  const media::Size size = picture->presentationSize();
  const media::Rect fitted = media::SampleBufferDisplayLayer::videoRect(
      gravity(), {bounds.minX(), bounds.minY(), bounds.width(), bounds.height()}, size);
  if (fitted.width <= 0 || fitted.height <= 0) return std::nullopt;
  return gfx::Rect(fitted.x, fitted.y, fitted.width, fitted.height);
}

}  // namespace desktop

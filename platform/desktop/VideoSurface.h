// A video picture the compositor shows as a YUV texture, where a view of the interface is: the
// view gives the on-screen rectangle (and whether it shows at all), the frames come from a decoder
// thread. The picture is fitted into the view's rectangle by the gravity, with bars where it does
// not fill it, and drawn below the interface (which must leave that area clear) or above it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "gfx/Rect.h"
#include "media/DecodedFrame.h"
#include "media/SampleBufferDisplayLayer.h"
#include "ui/View.h"

namespace desktop {

class VideoSurface : public std::enable_shared_from_this<VideoSurface> {
 public:
  enum class Order { kBelowInterface, kAboveInterface };
  using Gravity = media::SampleBufferDisplayLayer::VideoGravity;

  VideoSurface(std::weak_ptr<ui::View> view, Order order);

  Order order() const { return order_; }
  std::shared_ptr<ui::View> view() const { return view_.lock(); }
  Gravity gravity() const;
  void setGravity(Gravity gravity);

  // Any thread. Null removes the picture. The compositor is told through the arrival handler.
  void setFrame(std::shared_ptr<const media::DecodedFrame> frame);
  // Makes this surface the layer's frame sink, and shows the layer's current picture.
  void attach(media::SampleBufferDisplayLayer& layer);
  // Main thread: the latest picture, and whether it changed since the last call.
  std::shared_ptr<const media::DecodedFrame> takeFrame(bool* changed);
  std::shared_ptr<const media::DecodedFrame> frame() const;

  // Any thread. A hidden surface keeps its picture but draws nothing (a layer hidden until its
  // next key frame).
  void setHidden(bool hidden);
  bool isHidden() const;

  // Where the picture goes in window points now, or nothing when the surface is hidden, the view is
  // not in `window` or is hidden (itself or a view above it), or there is no picture.
  std::optional<gfx::Rect> pictureRect(const ui::Window& window) const;
  // The part of the window the picture may cover, in window points: the bounds of every view above
  // it that clips to its bounds (a zoomed picture inside its scroll view); nothing when none clips.
  std::optional<gfx::Rect> clipRect(const ui::Window& window) const;

  // Any thread: called when a new frame arrives (set by the compositor to wake the host).
  void setArrivalHandler(std::function<void()> handler);

 private:
  const std::weak_ptr<ui::View> view_;
  const Order order_;
  mutable std::mutex mutex_;
  std::shared_ptr<const media::DecodedFrame> frame_;
  bool changed_ = false;
  Gravity gravity_ = Gravity::resizeAspect;
  bool hidden_ = false;
  std::function<void()> arrival_;
};

}  // namespace desktop

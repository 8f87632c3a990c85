// A video picture the compositor shows as a YUV texture, where a view of the interface is: the
// view gives the on-screen rectangle (and whether it shows at all), the frames come from a decoder
// thread. The picture is fitted into the view's rectangle by the gravity, with bars where it does
// not fill it, and drawn below the interface (which must leave that area clear) or above it.
//
// Each picture is converted to RGB at the size the compositor last drew it, on the thread that
// hands it over (never the main thread: the presenter's own thread, fed by the decoder), so
// drawing it is a plain copy. Until the compositor has said a
// size (the first picture, after a resize or while zoomed past the window) the picture is converted
// at its own size and the compositor scales it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "gfx/Rect.h"
#include "media/DecodedFrame.h"
#include "media/PictureScaler.h"
#include "media/SampleBufferDisplayLayer.h"
#include "ui/view/View.h"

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

  // Any thread. Null removes the picture. The picture is converted on the calling thread before
  // it replaces the current one; the compositor is told through the arrival handler.
  void setFrame(std::shared_ptr<const media::DecodedFrame> frame);
  // Makes this surface the layer's frame sink, and shows the layer's current picture.
  void attach(media::SampleBufferDisplayLayer& layer);

  struct Picture {
    std::shared_ptr<const media::DecodedFrame> frame;
    // `frame` in RGB; null when it could not be converted (then the YUV frame is drawn).
    std::shared_ptr<const media::RgbPicture> rgb;
  };
  // Main thread: the latest picture, and whether it changed since the last call.
  Picture takePicture(bool* changed);
  std::shared_ptr<const media::DecodedFrame> frame() const;
  // Main thread: the pixel size the picture is drawn at; the pictures that follow are converted
  // to it. Nothing: their own size.
  void setDrawnPixelSize(std::optional<media::Dimensions> size);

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
  std::shared_ptr<const media::RgbPicture> rgb_;
  std::optional<media::Dimensions> drawnSize_;
  // Order of setFrame calls, so that a picture converted late never replaces a newer one.
  uint64_t submitted_ = 0;
  uint64_t shown_ = 0;
  // Held while converting (the scaler keeps state between pictures), never with mutex_.
  std::mutex scaleMutex_;
  media::PictureScaler scaler_;
  bool changed_ = false;
  Gravity gravity_ = Gravity::resizeAspect;
  bool hidden_ = false;
  std::function<void()> arrival_;
};

}  // namespace desktop

// Puts a view's decoded pictures on screen. The renderer asks the process-wide presenter for a
// presentation when it makes its video view; without one (unit tests, a host that draws no video)
// pictures are decoded but shown nowhere.
//
// Threads: present() and setShared() on the main thread; a presentation's sink on any thread (the
// decoder's); its handle may be released on any thread.
#pragma once

#include <functional>
#include <memory>

#include "media/SampleBufferDisplayLayer.h"

namespace ui {
class View;
}

namespace farview {

class VideoPresenter {
 public:
  using Gravity = media::SampleBufferDisplayLayer::VideoGravity;

  struct Presentation {
    // Each new picture, and null when the picture goes. Returns promptly, never waits for the
    // main thread.
    media::SampleBufferDisplayLayer::FrameSink sink;
    // Main thread: how the picture fits the view from now on.
    std::function<void(Gravity)> setGravity;
    // Main thread: while hidden, pictures still arrive but none is shown.
    std::function<void(bool)> setHidden;
    // Keeps the picture on screen while held; the last release takes it off.
    std::shared_ptr<void> handle;
  };

  virtual ~VideoPresenter() = default;

  // Pictures given to the sink show where `view` is, fitted by `gravity`, while the view is in the
  // window and visible. Empty when they cannot be shown.
  virtual Presentation present(const std::shared_ptr<ui::View>& view, Gravity gravity) = 0;

  // Held weakly: the presenter is uninstalled when its owner lets it go. Null by default.
  static void setShared(const std::shared_ptr<VideoPresenter>& presenter);
  static std::shared_ptr<VideoPresenter> shared();
};

}  // namespace farview

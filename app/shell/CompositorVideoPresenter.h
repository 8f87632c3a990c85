// Shows the stream's pictures as video surfaces of the desktop host's compositor, below the
// interface, which leaves the video view's area clear. Each presentation has a thread of its own
// that converts the decoder's pictures for drawing, so the decoder never waits for that.
//
// Main thread, and no longer than the compositor; a presentation's handle may be released on any
// thread (the surface then leaves on the main thread) and even after the presenter is gone (the
// surface is then left to the compositor).
#pragma once

#include <memory>

#include "stream/session/VideoPresenter.h"

namespace desktop {
class Compositor;
}

namespace farview {

class CompositorVideoPresenter : public VideoPresenter,
                                 public std::enable_shared_from_this<CompositorVideoPresenter> {
 public:
  explicit CompositorVideoPresenter(desktop::Compositor& compositor);

  Presentation present(const std::shared_ptr<ui::View>& view, Gravity gravity) override;

 private:
  desktop::Compositor& compositor_;
};

}  // namespace farview

#include "shell/CompositorVideoPresenter.h"

#include <utility>

#include "base/DispatchQueue.h"
#include "base/RunLoop.h"
#include "desktop/Compositor.h"
#include "desktop/VideoSurface.h"

namespace farview {
namespace {

// Removes the surface when the last holder lets go, on the main thread, and only while the
// presenter (and so its compositor) is still there.
class SurfaceHold {
 public:
  SurfaceHold(std::weak_ptr<CompositorVideoPresenter> presenter, desktop::Compositor& compositor,
              std::shared_ptr<desktop::VideoSurface> surface)
      : presenter_(std::move(presenter)), compositor_(compositor), surface_(std::move(surface)) {}
  ~SurfaceHold() {
    auto remove = [presenter = std::move(presenter_), compositor = &compositor_,
                   surface = std::move(surface_)] {
      if (presenter.lock()) compositor->removeVideoSurface(surface);
    };
    if (base::RunLoop::isMainThread()) {
      remove();
    } else {
      base::DispatchQueue::main().async(std::move(remove));
    }
  }
  SurfaceHold(const SurfaceHold&) = delete;
  SurfaceHold& operator=(const SurfaceHold&) = delete;

 private:
  std::weak_ptr<CompositorVideoPresenter> presenter_;
  desktop::Compositor& compositor_;
  std::shared_ptr<desktop::VideoSurface> surface_;
};

}  // namespace

CompositorVideoPresenter::CompositorVideoPresenter(desktop::Compositor& compositor)
    : compositor_(compositor) {}

VideoPresenter::Presentation CompositorVideoPresenter::present(
    const std::shared_ptr<ui::View>& view, Gravity gravity) {
  std::shared_ptr<desktop::VideoSurface> surface =
      compositor_.addVideoSurface(view, desktop::VideoSurface::Order::kBelowInterface);
  if (!surface) return {};
  surface->setGravity(gravity);
  // The sink runs on decoder threads and may outlive the surface's time on screen.
  std::weak_ptr<desktop::VideoSurface> weakSurface = surface;
  Presentation presentation;
  presentation.sink = [weakSurface](std::shared_ptr<const media::DecodedFrame> frame) {
    if (auto surface = weakSurface.lock()) surface->setFrame(std::move(frame));
  };
  presentation.setGravity = [weakSurface](Gravity gravity) {
    if (auto surface = weakSurface.lock()) surface->setGravity(gravity);
  };
  presentation.setHidden = [weakSurface](bool hidden) {
    if (auto surface = weakSurface.lock()) surface->setHidden(hidden);
  };
  presentation.handle =
      std::make_shared<SurfaceHold>(weak_from_this(), compositor_, std::move(surface));
  return presentation;
}

}  // namespace farview

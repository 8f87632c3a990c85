#include "shell/CompositorVideoPresenter.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "base/DispatchQueue.h"
#include "base/RunLoop.h"
#include "desktop/Compositor.h"
#include "desktop/VideoSurface.h"

namespace farview {
namespace {

// Hands the decoder's pictures to the surface from a thread of its own: the surface converts each
// one for drawing (milliseconds for 1080p), which so overlaps decoding the next picture instead of
// adding to it. One picture waits at most: a newer one replaces it, as it would on screen.
class PictureHandoff {
 public:
  explicit PictureHandoff(std::weak_ptr<desktop::VideoSurface> surface)
      : state_(std::make_shared<State>()) {
    state_->surface = std::move(surface);
    thread_ = std::thread([state = state_] { run(*state); });
  }
  // Any thread but the handoff's own; a picture still waiting is handed over first.
  ~PictureHandoff() {
    {
      std::lock_guard lock(state_->mutex);
      state_->stopping = true;
    }
    state_->wake.notify_one();
    thread_.join();
  }
  PictureHandoff(const PictureHandoff&) = delete;
  PictureHandoff& operator=(const PictureHandoff&) = delete;

  // Any thread; returns at once. Null takes the picture off.
  void post(std::shared_ptr<const media::DecodedFrame> frame) {
    std::shared_ptr<const media::DecodedFrame> replaced;
    {
      std::lock_guard lock(state_->mutex);
      replaced = std::exchange(state_->pending, std::move(frame));
      state_->waiting = true;
    }
    state_->wake.notify_one();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::shared_ptr<const media::DecodedFrame> pending;
    bool waiting = false;
    bool stopping = false;
    std::weak_ptr<desktop::VideoSurface> surface;
  };

  static void run(State& state) {
    std::unique_lock lock(state.mutex);
    while (true) {
      state.wake.wait(lock, [&] { return state.stopping || state.waiting; });
      if (!state.waiting) return;  // stopping, with nothing left to hand over
      std::shared_ptr<const media::DecodedFrame> frame = std::move(state.pending);
      state.waiting = false;
      lock.unlock();
      if (auto surface = state.surface.lock()) surface->setFrame(std::move(frame));
      frame.reset();
      lock.lock();
    }
  }

  std::shared_ptr<State> state_;
  std::thread thread_;
};

// Removes the surface when the last holder lets go, on the main thread, and only while the
// presenter (and so its compositor) is still there.
class SurfaceHold {
 public:
  SurfaceHold(std::weak_ptr<CompositorVideoPresenter> presenter, desktop::Compositor& compositor,
              std::shared_ptr<desktop::VideoSurface> surface,
              std::shared_ptr<PictureHandoff> handoff)
      : presenter_(std::move(presenter)),
        compositor_(compositor),
        surface_(std::move(surface)),
        handoff_(std::move(handoff)) {}
  ~SurfaceHold() {
    // No picture reaches the surface after this.
    handoff_.reset();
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
  std::shared_ptr<PictureHandoff> handoff_;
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
  auto handoff = std::make_shared<PictureHandoff>(weakSurface);
  Presentation presentation;
  presentation.sink = [weakHandoff = std::weak_ptr<PictureHandoff>(handoff)](
                          std::shared_ptr<const media::DecodedFrame> frame) {
    if (auto handoff = weakHandoff.lock()) handoff->post(std::move(frame));
  };
  presentation.setGravity = [weakSurface](Gravity gravity) {
    if (auto surface = weakSurface.lock()) surface->setGravity(gravity);
  };
  presentation.setHidden = [weakSurface](bool hidden) {
    if (auto surface = weakSurface.lock()) surface->setHidden(hidden);
  };
  presentation.handle = std::make_shared<SurfaceHold>(weak_from_this(), compositor_,
                                                      std::move(surface), std::move(handoff));
  return presentation;
}

}  // namespace farview

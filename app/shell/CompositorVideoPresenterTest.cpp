#include "shell/CompositorVideoPresenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "base/RunLoop.h"
#include "base/test/TaskEnvironment.h"
#include "desktop/Compositor.h"
#include "ui/View.h"
#include "ui/Window.h"
#include "ui/test/GoldenImage.h"

namespace farview {
namespace {

using Gravity = VideoPresenter::Gravity;

// A square 4:2:0 picture in limited-range BT.601 green.
std::shared_ptr<const media::DecodedFrame> greenSquare(int side) {
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  const int chroma = (side + 1) / 2;
  const size_t luma = size_t(side) * size_t(side);
  const size_t plane = size_t(chroma) * size_t(chroma);
  bytes->resize(luma + 2 * plane);
  std::fill(bytes->begin(), bytes->begin() + luma, 145);
  std::fill(bytes->begin() + luma, bytes->begin() + luma + plane, 54);
  std::fill(bytes->begin() + luma + plane, bytes->end(), 34);
  auto frame = std::make_shared<media::DecodedFrame>();
  frame->dimensions = {side, side};
  frame->planes[0] = {bytes->data(), side, side, side};
  frame->planes[1] = {bytes->data() + luma, chroma, chroma, chroma};
  frame->planes[2] = {bytes->data() + luma + plane, chroma, chroma, chroma};
  frame->colorMatrix = media::ColorMatrix::bt601;
  frame->storage = bytes;
  return frame;
}

bool isGreen(const gfx::Image& image, int x, int y) {
  const auto c = image.colorAt(x, y).rgba();
  return c.green > 0.8 && c.red < 0.2 && c.blue < 0.2;
}

void runMainUntilIdle() {
  while (base::RunLoop::main().runOnce(0)) {
  }
}

// A 200 x 100 window on SDL's dummy driver with a clear 100 x 50 video view in its corner.
class CompositorVideoPresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    sdlWindow_ = SDL_CreateWindow("test", 0, 0, 200, 100, SDL_WINDOW_HIDDEN);
    ASSERT_NE(sdlWindow_, nullptr) << SDL_GetError();
    compositor_ = desktop::Compositor::create(sdlWindow_);
    ASSERT_NE(compositor_, nullptr) << SDL_GetError();
    compositor_->setViewport(desktop::Viewport({200, 100}, {200, 100}, {200, 100}, 1));
    window_->addSubview(view_);
    compositor_->setWindow(window_);
    presenter_ = std::make_shared<CompositorVideoPresenter>(*compositor_);
  }
  void TearDown() override {
    presenter_.reset();
    compositor_.reset();
    if (sdlWindow_) SDL_DestroyWindow(sdlWindow_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  base::test::TaskEnvironment env_;
  SDL_Window* sdlWindow_ = nullptr;
  std::unique_ptr<desktop::Compositor> compositor_;
  std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>(gfx::Rect{0, 0, 200, 100});
  std::shared_ptr<ui::View> view_ = std::make_shared<ui::View>(gfx::Rect{0, 0, 100, 50});
  std::shared_ptr<CompositorVideoPresenter> presenter_;
};

TEST_F(CompositorVideoPresenterTest, PicturesShowInTheViewUntilTheHandleGoes) {
  VideoPresenter::Presentation presentation = presenter_->present(view_, Gravity::resize);
  ASSERT_TRUE(presentation.sink && presentation.setGravity && presentation.handle);
  std::thread decoder([&] { presentation.sink(greenSquare(16)); });
  decoder.join();
  ASSERT_TRUE(compositor_->needsFrame());
  auto shot = compositor_->screenshot();
  ASSERT_TRUE(shot);
  EXPECT_EQ(compositor_->lastFrame().videoSurfacesDrawn, 1);
  EXPECT_TRUE(isGreen(*shot, 10, 25)) << "stretched over the whole view";
  EXPECT_FALSE(isGreen(*shot, 150, 75)) << "nothing outside the view";

  presentation.setGravity(Gravity::resizeAspect);
  shot = compositor_->screenshot();
  ASSERT_TRUE(shot);
  EXPECT_TRUE(isGreen(*shot, 50, 25));
  EXPECT_FALSE(isGreen(*shot, 10, 25)) << "a bar beside the fitted square";

  // Let go on the decoder's side: the surface leaves when the main thread gets to it.
  std::thread releaser([handle = std::move(presentation.handle)]() mutable { handle.reset(); });
  releaser.join();
  compositor_->drawFrame();
  EXPECT_EQ(compositor_->lastFrame().videoSurfacesDrawn, 1) << "not off the main thread";
  runMainUntilIdle();
  compositor_->drawFrame();
  EXPECT_EQ(compositor_->lastFrame().videoSurfacesDrawn, 0);
  presentation.sink(greenSquare(16));
  compositor_->drawFrame();
  EXPECT_EQ(compositor_->lastFrame().videoSurfacesDrawn, 0) << "a late picture shows nowhere";
}

// The program lets its presenter go before the host's compositor; a renderer let go later must not
// reach into the compositor.
TEST_F(CompositorVideoPresenterTest, AHandleOutlivingThePresenterLeavesTheCompositorAlone) {
  VideoPresenter::Presentation presentation = presenter_->present(view_, Gravity::resize);
  ASSERT_TRUE(presentation.handle);
  presentation.sink(greenSquare(16));
  presenter_.reset();
  presentation.handle.reset();
  runMainUntilIdle();
  compositor_->drawFrame();
  EXPECT_EQ(compositor_->lastFrame().videoSurfacesDrawn, 1);
}

}  // namespace
}  // namespace farview

#include "shell/CompositorVideoPresenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/RunLoop.h"
#include "base/test/TaskEnvironment.h"
#include "desktop/Compositor.h"
#include "media/testing/TestEncoder.h"
#include "stream/session/VideoDecoderRenderer.h"
#include "stream/session/testing/RecordingConnectionCallbacks.h"
#include "ui/test/GoldenImage.h"
#include "ui/view/View.h"
#include "ui/view/Window.h"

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

// Waits (in real time: the pictures travel between real threads) until the condition holds.
bool waitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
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
  compositor_->drawFrame();
  ASSERT_FALSE(compositor_->needsFrame());
  std::thread decoder([&] { presentation.sink(greenSquare(16)); });
  decoder.join();
  ASSERT_TRUE(waitUntil([&] { return compositor_->needsFrame(); }))
      << "handed over by the presentation's own thread";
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

// The session's renderer drawing through this presenter into the compositor.
class CompositorVideoPresenterRendererTest : public CompositorVideoPresenterTest {
 protected:
  void SetUp() override {
    CompositorVideoPresenterTest::SetUp();
    VideoPresenter::setShared(presenter_);
    window_->addSubview(streamView_);
    renderer_ = VideoDecoderRenderer::create(streamView_, callbacks_);
    renderer_->setFrameSink([this](std::shared_ptr<const media::DecodedFrame> frame) {
      std::lock_guard lock(mutex_);
      if (frame) ++decoded_;
    });
    compositor_->setPresentationObserver(
        [this](const desktop::Compositor::PresentedPicture& picture) {
          presented_.push_back(picture.frameNumber.value_or(-1));
        });
    stream_ = media::testing::TestEncoder::encode(media::CodecType::h264, 320, 240, {.frames = 2});
    ASSERT_TRUE(stream_);
    renderer_->setupWithVideoFormat(1, 60);
  }
  void TearDown() override {
    renderer_.reset();
    runMainUntilIdle();
    VideoPresenter::setShared(nullptr);
    CompositorVideoPresenterTest::TearDown();
  }

  void submitSets() {
    for (auto [type, set] : {std::pair{1, &stream_->sps}, {2, &stream_->pps}}) {
      std::vector<uint8_t> bytes = {0, 0, 0, 1};
      bytes.insert(bytes.end(), set->begin(), set->end());
      ASSERT_EQ(renderer_->submitDecodeBuffer(reinterpret_cast<char*>(bytes.data()),
                                              static_cast<int32_t>(bytes.size()), type, 1, 0),
                0);
    }
  }
  int32_t submit(size_t index, int32_t frameType, uint32_t frameNumber) {
    const std::vector<uint8_t>& bytes = stream_->frames.at(index);
    auto* copy =
        static_cast<char*>(std::malloc(bytes.size() + VideoDecoderRenderer::kPicturePadding));
    std::memcpy(copy, bytes.data(), bytes.size());
    std::memset(copy + bytes.size(), 0, VideoDecoderRenderer::kPicturePadding);
    return renderer_->submitDecodeBuffer(copy, static_cast<int32_t>(bytes.size()), 0, frameType, 0,
                                         frameNumber);
  }
  int decoded() {
    std::lock_guard lock(mutex_);
    return decoded_;
  }
  // Serves the main queue and draws what changed, as the host's loop does, until the condition
  // holds (the decoder runs on its own thread).
  bool pumpUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (true) {
      runMainUntilIdle();
      if (compositor_->needsFrame()) compositor_->drawFrame();
      if (condition()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
  }

  std::shared_ptr<ui::View> streamView_ = std::make_shared<ui::View>(gfx::Rect{0, 0, 200, 100});
  std::shared_ptr<testing::RecordingConnectionCallbacks> callbacks_ =
      std::make_shared<testing::RecordingConnectionCallbacks>();
  std::shared_ptr<VideoDecoderRenderer> renderer_;
  std::optional<media::testing::EncodedStream> stream_;
  std::mutex mutex_;
  int decoded_ = 0;
  std::vector<int64_t> presented_;
};

TEST_F(CompositorVideoPresenterRendererTest, AZoomedPictureStaysWithinItsScrollView) {
  submitSets();
  ASSERT_EQ(submit(0, 1, 1), 0);
  ASSERT_TRUE(pumpUntil([&] { return presented_.size() == 1; }));
  // 4:3 fitted into 200 x 100: bars beside the picture.
  const gfx::Rect frame = renderer_->scrollViewFrame();
  ASSERT_NEAR(frame.minX(), 33.33, 0.01);
  ASSERT_NEAR(frame.maxX(), 166.67, 0.01);

  renderer_->setViewportScale(2, {100, 50});
  ASSERT_DOUBLE_EQ(renderer_->viewportScale(), 2);
  auto shot = compositor_->screenshot();
  ASSERT_TRUE(shot);
  for (int x : {5, 30, 170, 195}) {
    SCOPED_TRACE(x);
    ui::test::expectColor(shot->colorAt(x, 50), gfx::Color::kBlack);
  }
  EXPECT_GT(shot->colorAt(100, 50).rgba().green, 0.3) << "the grey picture in the middle";
  EXPECT_GT(shot->colorAt(40, 50).rgba().green, 0.3) << "right inside the scroll view's edge";
}

TEST_F(CompositorVideoPresenterRendererTest, APictureStaysHiddenUntilAKeyFrame) {
  submitSets();
  ASSERT_EQ(submit(0, 1, 1), 0);
  ASSERT_TRUE(pumpUntil([&] { return callbacks_->count("videoContentShown") == 1; }));
  ASSERT_TRUE(pumpUntil([&] { return presented_ == std::vector<int64_t>{1}; }));

  // After a reinitialisation, neither a dependent frame nor a sync frame of type 2 shows.
  renderer_->reinitializeDisplayLayer();
  submitSets();
  ASSERT_EQ(submit(1, 0, 2), 0);
  ASSERT_EQ(submit(0, 2, 3), 0);
  ASSERT_TRUE(pumpUntil([&] { return decoded() == 2; })) << "the type-2 frame is decoded";
  runMainUntilIdle();
  compositor_->drawFrame();
  EXPECT_EQ(presented_, std::vector<int64_t>{1});
  EXPECT_EQ(compositor_->lastFrame().videoSurfacesDrawn, 0);
  EXPECT_EQ(callbacks_->count("videoContentShown"), 1u);

  // The next key frame shows, once.
  ASSERT_EQ(submit(0, 1, 4), 0);
  ASSERT_TRUE(pumpUntil([&] { return presented_.size() == 2; }));
  EXPECT_EQ(presented_.back(), 4);
  ASSERT_TRUE(pumpUntil([&] { return callbacks_->count("videoContentShown") == 2; }));
  runMainUntilIdle();
  EXPECT_EQ(callbacks_->count("videoContentShown"), 2u);
}

}  // namespace
}  // namespace farview

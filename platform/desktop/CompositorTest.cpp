#include "desktop/Compositor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "base/test/TaskEnvironment.h"
#include "ui/test/GoldenImage.h"

namespace desktop {
namespace {

using ui::test::expectColor;

// A solid picture in 4:2:0, limited range BT.601.
std::shared_ptr<const media::DecodedFrame> solidFrame(int width, int height, uint8_t y, uint8_t u,
                                                      uint8_t v) {
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  const int cw = (width + 1) / 2;
  const int ch = (height + 1) / 2;
  bytes->resize(size_t(width * height + 2 * cw * ch));
  std::fill(bytes->begin(), bytes->begin() + width * height, y);
  std::fill(bytes->begin() + width * height, bytes->begin() + width * height + cw * ch, u);
  std::fill(bytes->begin() + width * height + cw * ch, bytes->end(), v);
  auto frame = std::make_shared<media::DecodedFrame>();
  frame->dimensions = {width, height};
  frame->planes[0] = {bytes->data(), width, width, height};
  frame->planes[1] = {bytes->data() + width * height, cw, cw, ch};
  frame->planes[2] = {bytes->data() + width * height + cw * ch, cw, cw, ch};
  frame->colorMatrix = media::ColorMatrix::bt601;
  frame->storage = bytes;
  return frame;
}

// BT.601 limited-range green.
std::shared_ptr<const media::DecodedFrame> greenFrame(int width, int height) {
  return solidFrame(width, height, 145, 54, 34);
}

void expectGreen(const gfx::Image& image, int x, int y) {
  const auto c = image.colorAt(x, y).rgba();
  EXPECT_GT(c.green, 0.8) << "at " << x << "," << y;
  EXPECT_LT(c.red, 0.2) << "at " << x << "," << y;
  EXPECT_LT(c.blue, 0.2) << "at " << x << "," << y;
}

std::shared_ptr<ui::View> coloredView(const gfx::Rect& frame, std::optional<gfx::Color> color) {
  auto view = std::make_shared<ui::View>(frame);
  view->setBackgroundColor(color);
  return view;
}

// A 200 x 100 window on SDL's dummy driver, drawn by its software renderer.
class CompositorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    sdlWindow_ = SDL_CreateWindow("test", 0, 0, 200, 100, SDL_WINDOW_HIDDEN);
    ASSERT_NE(sdlWindow_, nullptr) << SDL_GetError();
    compositor_ = Compositor::create(sdlWindow_);
    ASSERT_NE(compositor_, nullptr) << SDL_GetError();
    compositor_->setViewport(Viewport({200, 100}, {200, 100}, {200, 100}, 1));
    window_->addSubview(coloredView({0, 0, 100, 100}, gfx::Color::kRed));
    compositor_->setWindow(window_);
  }
  void TearDown() override {
    compositor_.reset();
    if (sdlWindow_) SDL_DestroyWindow(sdlWindow_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  base::test::TaskEnvironment env_;
  SDL_Window* sdlWindow_ = nullptr;
  std::unique_ptr<Compositor> compositor_;
  std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>(gfx::Rect{0, 0, 200, 100});
};

TEST_F(CompositorTest, DrawsTheViewTreeAndUploadsOnlyWhatChanged) {
  EXPECT_TRUE(compositor_->needsFrame());
  auto shot = compositor_->screenshot();
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->pixelWidth(), 200);
  EXPECT_EQ(shot->pixelHeight(), 100);
  expectColor(shot->colorAt(50, 50), gfx::Color::kRed);
  {
    SCOPED_TRACE("where nothing is drawn");
    expectColor(shot->colorAt(150, 50), gfx::Color::kBlack);
  }
  EXPECT_EQ(compositor_->lastFrame().uploadedPixels, gfx::Rect(0, 0, 200, 100));
  EXPECT_FALSE(compositor_->needsFrame()) << "nothing changed since";

  window_->addSubview(coloredView({150, 10, 10, 10}, gfx::Color::kBlue));
  EXPECT_TRUE(compositor_->needsFrame());
  compositor_->drawFrame();
  EXPECT_EQ(compositor_->lastFrame().uploadedPixels, gfx::Rect(150, 10, 10, 10));
  shot = compositor_->screenshot();
  ASSERT_TRUE(shot);
  expectColor(shot->colorAt(155, 15), gfx::Color::kBlue);
  {
    SCOPED_TRACE("the rest of the texture stays");
    expectColor(shot->colorAt(50, 50), gfx::Color::kRed);
  }

  // Full screen: the interface fitted and centred, bars around it, drawn at the pixel density.
  compositor_->setViewport(Viewport({200, 100}, {200, 100}, {100, 100}, 1));
  window_->setFrame({0, 0, 100, 100});
  EXPECT_TRUE(compositor_->needsFrame());
  shot = compositor_->screenshot();
  ASSERT_TRUE(shot);
  expectColor(shot->colorAt(25, 50), gfx::Color::kBlack);
  expectColor(shot->colorAt(75, 50), gfx::Color::kRed);
  expectColor(shot->colorAt(175, 50), gfx::Color::kBlack);
}

// The first frame after the window changed size may be drawn into the old size's buffers (a GL
// drawable takes its new size a frame late): one more frame follows it, then nothing.
TEST_F(CompositorTest, AFrameAtANewWindowSizeIsFollowedByAnother) {
  compositor_->drawFrame();
  EXPECT_FALSE(compositor_->needsFrame()) << "the size the renderer was made at";
  SDL_SetWindowSize(sdlWindow_, 300, 150);
  SDL_PumpEvents();
  compositor_->setViewport(Viewport({300, 150}, {300, 150}, {200, 100}, 1));
  ASSERT_TRUE(compositor_->needsFrame());
  compositor_->drawFrame();
  EXPECT_TRUE(compositor_->needsFrame()) << "a second frame at the new size";
  compositor_->drawFrame();
  EXPECT_FALSE(compositor_->needsFrame());
}

TEST_F(CompositorTest, VideoShowsWhereItsViewIsBelowOrAboveTheInterface) {
  // The video's view leaves its area clear; a control of the interface sits on top of it.
  auto videoView = coloredView({100, 0, 100, 100}, std::nullopt);
  videoView->addSubview(coloredView({0, 40, 10, 10}, gfx::Color::kRed));
  window_->addSubview(videoView);
  std::atomic<int> arrivals{0};
  compositor_->setFrameArrivalHandler([&] { arrivals.fetch_add(1); });
  auto surface = compositor_->addVideoSurface(videoView);
  compositor_->drawFrame();
  EXPECT_FALSE(compositor_->needsFrame());

  // A 2:1 picture from the decoder's thread, fitted into the square view: bars above and below.
  std::thread decoder([&] { surface->setFrame(greenFrame(64, 32)); });
  decoder.join();
  EXPECT_EQ(arrivals.load(), 1);
  EXPECT_TRUE(compositor_->needsFrame());
  auto shot = compositor_->screenshot();
  ASSERT_TRUE(shot);
  EXPECT_EQ(compositor_->lastFrame().videoSurfacesDrawn, 1);
  expectGreen(*shot, 150, 50);
  {
    SCOPED_TRACE("letterbox bar");
    expectColor(shot->colorAt(150, 10), gfx::Color::kBlack);
  }
  {
    SCOPED_TRACE("the interface is drawn over the video");
    expectColor(shot->colorAt(105, 45), gfx::Color::kRed);
  }

  // The view changes shape: the picture follows without a new frame, and now fills it.
  videoView->setFrame({100, 0, 100, 50});
  EXPECT_TRUE(compositor_->needsFrame());
  shot = compositor_->screenshot();
  ASSERT_TRUE(shot);
  expectGreen(*shot, 150, 10);

  // Hidden (here through a view above it), it is not drawn.
  auto holder = coloredView({0, 0, 200, 100}, std::nullopt);
  window_->addSubview(holder);
  holder->addSubview(videoView);
  holder->setHidden(true);
  EXPECT_TRUE(compositor_->needsFrame());
  shot = compositor_->screenshot();
  ASSERT_TRUE(shot);
  EXPECT_EQ(compositor_->lastFrame().videoSurfacesDrawn, 0);
  expectColor(shot->colorAt(150, 10), gfx::Color::kBlack);

  // Above the interface, it covers the interface's control.
  holder->setHidden(false);
  auto above = compositor_->addVideoSurface(videoView, VideoSurface::Order::kAboveInterface);
  compositor_->removeVideoSurface(surface);
  above->setFrame(greenFrame(64, 32));
  shot = compositor_->screenshot();
  ASSERT_TRUE(shot);
  EXPECT_EQ(compositor_->lastFrame().videoSurfacesDrawn, 1);
  expectGreen(*shot, 105, 45);
}

// A picture zoomed inside a clipping view (a scroll view) covers only that view's bounds, and a
// hidden surface keeps its picture without drawing it.
TEST_F(CompositorTest, VideoStaysInsideTheViewsThatClipIt) {
  auto clipper = coloredView({150, 25, 40, 50}, std::nullopt);
  clipper->setClipsToBounds(true);
  // Twice the clipper's size, scrolled to its middle: it reaches past the clipper on every side.
  auto zoomed = coloredView({-20, -25, 80, 100}, std::nullopt);
  clipper->addSubview(zoomed);
  window_->addSubview(clipper);
  auto surface = compositor_->addVideoSurface(zoomed);
  surface->setFrame(greenFrame(16, 16));
  surface->setGravity(VideoSurface::Gravity::resize);

  auto shot = compositor_->screenshot();
  ASSERT_TRUE(shot);
  expectGreen(*shot, 170, 50);
  expectGreen(*shot, 151, 26);
  expectGreen(*shot, 188, 73);
  for (auto [x, y] : {std::pair{145, 50}, {195, 50}, {170, 20}, {170, 80}}) {
    SCOPED_TRACE(::testing::Message() << "outside the clipping view at " << x << "," << y);
    expectColor(shot->colorAt(x, y), gfx::Color::kBlack);
  }

  // Moving the clipping view alone is a change to draw.
  EXPECT_FALSE(compositor_->needsFrame());
  clipper->setFrame({140, 25, 50, 50});
  EXPECT_TRUE(compositor_->needsFrame());

  surface->setHidden(true);
  shot = compositor_->screenshot();
  ASSERT_TRUE(shot);
  EXPECT_EQ(compositor_->lastFrame().videoSurfacesDrawn, 0);
  expectColor(shot->colorAt(170, 50), gfx::Color::kBlack);
  surface->setHidden(false);
  EXPECT_TRUE(compositor_->needsFrame());
  compositor_->drawFrame();
  EXPECT_EQ(compositor_->lastFrame().videoSurfacesDrawn, 1);
}

// The decoder's side converts each picture to the size it was last drawn at, so the compositor
// only copies it; the first picture, and one zoomed past the window, it still scales itself.
TEST_F(CompositorTest, PicturesArriveConvertedToTheSizeTheyAreDrawnAt) {
  auto videoView = coloredView({100, 0, 100, 100}, std::nullopt);
  window_->addSubview(videoView);
  auto surface = compositor_->addVideoSurface(videoView);
  std::thread([&] { surface->setFrame(greenFrame(64, 32)); }).join();
  compositor_->drawFrame();
  EXPECT_EQ(compositor_->lastFrame().videoSurfacesDrawn, 1);
  EXPECT_EQ(compositor_->lastFrame().videoSurfacesConverted, 1) << "nothing said a size yet";

  std::thread([&] { surface->setFrame(greenFrame(64, 32)); }).join();
  auto shot = compositor_->screenshot();
  ASSERT_TRUE(shot);
  EXPECT_EQ(compositor_->lastFrame().videoSurfacesConverted, 0);
  auto rgb = surface->takePicture(nullptr).rgb;
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(rgb->width, 100);
  EXPECT_EQ(rgb->height, 50);
  expectGreen(*shot, 150, 30);
  expectGreen(*shot, 199, 74);
  expectColor(shot->colorAt(150, 20), gfx::Color::kBlack);

  // On a window of twice the density the same view has twice the pixels.
  compositor_->setViewport(Viewport({400, 200}, {400, 200}, {200, 100}, 2));
  surface->setFrame(greenFrame(64, 32));
  compositor_->drawFrame();
  surface->setFrame(greenFrame(64, 32));
  compositor_->drawFrame();
  EXPECT_EQ(compositor_->lastFrame().videoSurfacesConverted, 0);
  EXPECT_EQ(surface->takePicture(nullptr).rgb->width, 200);

  // Zoomed to four times the window's area: pictures keep their own size and are scaled here.
  compositor_->setViewport(Viewport({200, 100}, {200, 100}, {200, 100}, 1));
  videoView->setFrame({-200, -100, 600, 300});
  surface->setFrame(greenFrame(64, 32));
  compositor_->drawFrame();
  surface->setFrame(greenFrame(64, 32));
  compositor_->drawFrame();
  EXPECT_EQ(surface->takePicture(nullptr).rgb->width, 64);
  EXPECT_EQ(compositor_->lastFrame().videoSurfacesConverted, 1);
}

TEST_F(CompositorTest, ReportsEachPresentedPictureOnceWithItsFrameNumber) {
  auto videoView = coloredView({100, 0, 100, 100}, std::nullopt);
  window_->addSubview(videoView);
  auto surface = compositor_->addVideoSurface(videoView);
  std::vector<Compositor::PresentedPicture> presented;
  compositor_->setPresentationObserver(
      [&](const Compositor::PresentedPicture& picture) { presented.push_back(picture); });
  auto numbered = [](int64_t number) {
    auto frame = std::make_shared<media::DecodedFrame>(*greenFrame(8, 8));
    frame->presentationTimeStamp = number;
    return frame;
  };

  surface->setFrame(numbered(7));
  compositor_->drawFrame();
  ASSERT_EQ(presented.size(), 1u);
  EXPECT_EQ(presented[0].surface, surface.get());
  EXPECT_EQ(presented[0].frameNumber, 7);
  EXPECT_EQ(presented[0].time, base::Clock::now());

  // Drawn again (the interface changed) it is not a new picture; a hidden one reaches no one.
  window_->addSubview(coloredView({0, 0, 10, 10}, gfx::Color::kRed));
  compositor_->drawFrame();
  EXPECT_EQ(presented.size(), 1u);
  surface->setHidden(true);
  surface->setFrame(numbered(8));
  compositor_->drawFrame();
  EXPECT_EQ(presented.size(), 1u);
  surface->setHidden(false);
  surface->setFrame(numbered(9));
  compositor_->drawFrame();
  ASSERT_EQ(presented.size(), 2u);
  EXPECT_EQ(presented[1].frameNumber, 9);
}

// A picture whose every pixel differs from its neighbours, so that any difference in what is
// blended over it shows.
std::shared_ptr<const media::DecodedFrame> gradientFrame(int width, int height) {
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  const int cw = (width + 1) / 2;
  const int ch = (height + 1) / 2;
  bytes->resize(size_t(width * height + 2 * cw * ch));
  uint8_t* y = bytes->data();
  uint8_t* u = y + width * height;
  uint8_t* v = u + cw * ch;
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) y[row * width + col] = uint8_t(16 + (col * 7 + row * 3) % 219);
  }
  for (int row = 0; row < ch; ++row) {
    for (int col = 0; col < cw; ++col) {
      u[row * cw + col] = uint8_t(16 + (col * 5) % 224);
      v[row * cw + col] = uint8_t(16 + (row * 9) % 224);
    }
  }
  auto frame = std::make_shared<media::DecodedFrame>();
  frame->dimensions = {width, height};
  frame->planes[0] = {y, width, width, height};
  frame->planes[1] = {u, cw, cw, ch};
  frame->planes[2] = {v, cw, cw, ch};
  frame->colorMatrix = media::ColorMatrix::bt601;
  frame->storage = bytes;
  return frame;
}

// The interface is blended only over the tiles (64 px) that hold something, and the frame is the
// same, pixel for pixel, as blending all of it: half-transparent and opaque controls across tile
// edges and in the partial tiles at the window's edge, before and after they move.
TEST_F(CompositorTest, TheInterfaceIsBlendedOnlyWhereItHoldsSomething) {
  auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 200, 100});
  auto videoView = coloredView({0, 0, 200, 100}, std::nullopt);
  window->addSubview(videoView);
  auto corner = coloredView({0, 0, 20, 20}, gfx::Color::kRed);
  auto veil = coloredView({60, 58, 10, 10}, gfx::Color::kWhite.withAlpha(0.5));
  window->addSubview(corner);
  window->addSubview(veil);
  window->addSubview(coloredView({196, 90, 4, 10}, gfx::Color::kBlue));
  compositor_->setWindow(window);
  auto surface = compositor_->addVideoSurface(videoView);
  surface->setFrame(gradientFrame(200, 100));

  auto expectSameAsWholeBlend = [&](int64_t blended) {
    auto shot = compositor_->screenshot();
    ASSERT_TRUE(shot);
    EXPECT_EQ(compositor_->lastFrame().videoSurfacesDrawn, 1);
    EXPECT_EQ(compositor_->lastFrame().interfacePixelsBlended, blended);
    compositor_->setBlendsWholeInterface(true);
    auto whole = compositor_->screenshot();
    compositor_->setBlendsWholeInterface(false);
    ASSERT_TRUE(whole);
    EXPECT_EQ(compositor_->lastFrame().interfacePixelsBlended, 200 * 100);
    ASSERT_EQ(shot->pixelWidth(), whole->pixelWidth());
    ASSERT_EQ(shot->pixelHeight(), whole->pixelHeight());
    int differing = 0;
    for (int y = 0; y < shot->pixelHeight(); ++y) {
      for (int x = 0; x < shot->pixelWidth(); ++x) {
        const auto a = shot->colorAt(x, y).rgba();
        const auto b = whole->colorAt(x, y).rgba();
        if (a.red != b.red || a.green != b.green || a.blue != b.blue) {
          if (++differing <= 3) ADD_FAILURE() << "differs at " << x << "," << y;
        }
      }
    }
    EXPECT_EQ(differing, 0);
    // The controls did show.
    expectColor(shot->colorAt(10, 10), gfx::Color::kRed);
    expectColor(shot->colorAt(198, 95), gfx::Color::kBlue);
  };
  {
    SCOPED_TRACE("tiles (0,0)-(1,1) as one 128 x 100 copy, and the 8 x 36 corner tile");
    expectSameAsWholeBlend(128 * 100 + 8 * 36);
  }
  {
    SCOPED_TRACE("the veil moved to a tile that was clear: found by the partial upload");
    veil->setFrame({130, 10, 10, 10});
    corner->setFrame({2, 2, 16, 16});
    expectSameAsWholeBlend(64 * 64 + 64 * 64 + 8 * 36);
  }
}

}  // namespace
}  // namespace desktop

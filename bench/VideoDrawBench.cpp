// Main-thread cost of putting one 1080p picture on a 1280x720 window with SDL's software renderer
// (dummy video driver):
//   (a) the decoder's YUV planes uploaded as a YUV texture and scaled while drawing, all on the
//       main thread (colour conversion at upload, linear scaling at the copy);
//   (b) the compositor as it is: the picture converted and scaled to the drawn size by the thread
//       that hands it over (VideoSurface::setFrame), the main thread only copying it.
// Reports the main thread's median and p99 per picture for both, b/a, and what (b) moved to the
// handing thread.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "desktop/Compositor.h"
#include "media/DecodedFrame.h"
#include "ui/view/Window.h"

namespace {

constexpr int kSourceWidth = 1920;
constexpr int kSourceHeight = 1080;
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 720;
constexpr int kPictures = 240;

// A picture with detail everywhere (gradients and noise), limited-range BT.709 like the stream's.
std::shared_ptr<const media::DecodedFrame> makePicture(int seed) {
  const int cw = kSourceWidth / 2;
  const int ch = kSourceHeight / 2;
  auto bytes =
      std::make_shared<std::vector<uint8_t>>(size_t(kSourceWidth * kSourceHeight + 2 * cw * ch));
  uint32_t noise = 2463534242u + uint32_t(seed);
  for (size_t i = 0; i < bytes->size(); ++i) {
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    (*bytes)[i] = uint8_t(16 + (i % 200) + (noise & 15));
  }
  auto frame = std::make_shared<media::DecodedFrame>();
  frame->dimensions = {kSourceWidth, kSourceHeight};
  uint8_t* y = bytes->data();
  frame->planes[0] = {y, kSourceWidth, kSourceWidth, kSourceHeight};
  frame->planes[1] = {y + kSourceWidth * kSourceHeight, cw, cw, ch};
  frame->planes[2] = {y + kSourceWidth * kSourceHeight + cw * ch, cw, cw, ch};
  frame->colorMatrix = media::ColorMatrix::bt709;
  frame->storage = bytes;
  return frame;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// (a) What the main thread did per picture before.
std::vector<double> drawAsYuvTextures(
    SDL_Window* window, const std::vector<std::shared_ptr<const media::DecodedFrame>>& pictures) {
  std::vector<double> times;
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) return times;
  SDL_SetYUVConversionMode(SDL_YUV_CONVERSION_BT709);
  SDL_Texture* texture = SDL_CreateTexture(
      renderer, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, kSourceWidth, kSourceHeight);
  SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
  const SDL_Rect dst{0, 0, kWindowWidth, kWindowHeight};
  for (int i = 0; i < kPictures; ++i) {
    const media::DecodedFrame& frame = *pictures[size_t(i) % pictures.size()];
    const double start = base::Clock::realNow();
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    const auto& p = frame.planes;
    SDL_UpdateYUVTexture(texture, nullptr, p[0].data, p[0].stride, p[1].data, p[1].stride,
                         p[2].data, p[2].stride);
    SDL_RenderCopy(renderer, texture, nullptr, &dst);
    SDL_RenderPresent(renderer);
    times.push_back(base::Clock::realNow() - start);
  }
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  return times;
}

struct CompositorTimes {
  std::vector<double> main;
  std::vector<double> handing;  // setFrame on the decoder's side
  int converted = 0;            // pictures the main thread still converted or scaled
};

// (b) The compositor, with pictures handed over from another thread as the decoder does.
CompositorTimes drawWithCompositor(
    SDL_Window* window, const std::vector<std::shared_ptr<const media::DecodedFrame>>& pictures) {
  CompositorTimes result;
  auto compositor = desktop::Compositor::create(window);
  if (!compositor) return result;
  compositor->setViewport(desktop::Viewport({kWindowWidth, kWindowHeight},
                                            {kWindowWidth, kWindowHeight},
                                            {kWindowWidth, kWindowHeight}, 1));
  auto interface = std::make_shared<ui::Window>(gfx::Rect{0, 0, kWindowWidth, kWindowHeight});
  auto view = std::make_shared<ui::View>(gfx::Rect(0, 0, kWindowWidth, kWindowHeight));
  interface->addSubview(view);
  compositor->setWindow(interface);
  auto surface = compositor->addVideoSurface(view);
  // The first picture tells the surface the drawn size.
  surface->setFrame(pictures[0]);
  compositor->drawFrame();
  for (int i = 0; i < kPictures; ++i) {
    std::thread decoder([&] {
      const double start = base::Clock::realNow();
      surface->setFrame(pictures[size_t(i) % pictures.size()]);
      result.handing.push_back(base::Clock::realNow() - start);
    });
    decoder.join();
    const double start = base::Clock::realNow();
    compositor->drawFrame();
    result.main.push_back(base::Clock::realNow() - start);
    result.converted += compositor->lastFrame().videoSurfacesConverted;
  }
  compositor->removeVideoSurface(surface);
  return result;
}

void BM_MainThreadPerPicture(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError("no SDL video");
    return;
  }
  std::vector<std::shared_ptr<const media::DecodedFrame>> pictures;
  for (int i = 0; i < 4; ++i) pictures.push_back(makePicture(i));
  SDL_Window* window =
      SDL_CreateWindow("bench", 0, 0, kWindowWidth, kWindowHeight, SDL_WINDOW_HIDDEN);
  for (auto _ : state) {
    const std::vector<double> before = drawAsYuvTextures(window, pictures);
    const CompositorTimes after = drawWithCompositor(window, pictures);
    const double ms = 1000;
    state.counters["a_yuv_main_median_ms"] = percentile(before, 0.5) * ms;
    state.counters["a_yuv_main_p99_ms"] = percentile(before, 0.99) * ms;
    state.counters["b_main_median_ms"] = percentile(after.main, 0.5) * ms;
    state.counters["b_main_p99_ms"] = percentile(after.main, 0.99) * ms;
    state.counters["b_handing_thread_median_ms"] = percentile(after.handing, 0.5) * ms;
    state.counters["ratio_main_median_b_a"] =
        percentile(after.main, 0.5) / std::max(1e-9, percentile(before, 0.5));
    state.counters["b_converted_on_main"] = after.converted;
  }
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

BENCHMARK(BM_MainThreadPerPicture)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The image kit on input that used to cost seconds and gigabytes: a GIF whose long frame delays
// share no divisor, beside one of ordinary delays, and a blur whose radius is far wider than the
// image, beside an ordinary radius. Each pair should cost about the same; compare within one run.
#include <benchmark/benchmark.h>

#include <vector>

#include "gfx/ImageRenderer.h"
#include "gfx/TestGifWriter.h"
#include "kit/ImageHelpers.h"

namespace {

using namespace farview;

// 100 frames of 1 x 1 pixels with delays alternating between `first` and `second` hundredths.
std::vector<uint8_t> gif(int first, int second) {
  gfx::TestGifWriter writer(1, 1, {255, 0, 0, 0, 0, 255});
  for (int i = 0; i < 100; ++i) {
    writer.add({.width = 1, .height = 1, .indices = {uint8_t(i % 2)},
                .delayCs = i % 2 ? second : first});
  }
  return writer.bytes();
}

void BM_GifFrameList(benchmark::State& state) {
  // Units 32767 and 32766 (no common divisor) against 2 and 3.
  const std::vector<uint8_t> bytes = state.range(0) ? gif(65535, 65533) : gif(4, 6);
  size_t entries = 0;
  for (auto _ : state) {
    auto image = kit::imageWithSmallGIFData(bytes, 1);
    entries = image ? image->frameCount() : 0;
    benchmark::DoNotOptimize(image);
  }
  state.counters["entries"] = double(entries);
}
BENCHMARK(BM_GifFrameList)->Arg(0)->Arg(1)->ArgName("longDelays")->Unit(benchmark::kMillisecond);

void BM_BlurRadius(benchmark::State& state) {
  const gfx::Image image = *gfx::ImageRenderer({300, 300}, 1).render([](gfx::Context& c) {
    c.setFillColor(gfx::Color::kRed);
    c.fillRect({0, 0, 150, 300});
  });
  const double radius = double(state.range(0));
  for (auto _ : state) {
    auto out = kit::imageByBlurRadius(image, radius, std::nullopt, gfx::BlendMode::kNormal, 1,
                                      std::nullopt);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_BlurRadius)->Arg(10)->Arg(1000000)->ArgName("radius")->Unit(benchmark::kMillisecond);

}  // namespace

// What a screen costs to paint: a 1280 x 720 window of 200 views (rounded cards, icons, titles in
// Latin and Chinese) rendered from nothing, against the repaint after one label's text changes.
// The argument is the window scale (pixels per point).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "gfx/Context.h"
#include "gfx/ImageRenderer.h"
#include "ui/view/ImageView.h"
#include "ui/view/Label.h"
#include "ui/view/Window.h"

namespace {

// Ten columns at a 127-point pitch start at x = 8, so the last card spans 1151 to 1270. Five rows
// at a 142-point pitch end at y = 710. The grid therefore fits the 1280 x 720 window, and changing
// either count means changing the pitches in Screen too.
constexpr int kColumns = 10;
constexpr int kRows = 5;  // 50 cards of 4 views each

// Rendered at the window's own scale, so the 32-point picture has one pixel for each window pixel
// when an image view shows it at 32 x 32.
gfx::Image icon(double scale) {
  return *gfx::ImageRenderer({32, 32}, scale).render([](gfx::Context& c) {
    c.setFillColor(gfx::Color::fromRGBA(0.2, 0.5, 0.9));
    c.fillEllipse({2, 2, 28, 28});
    c.setFillColor(gfx::Color::kWhite);
    c.fillRect({12, 8, 8, 16});
  });
}

// Builds the whole view tree in its constructor but renders nothing, so the caller decides whether
// the first render is timed.
struct Screen {
  std::shared_ptr<ui::Window> window;
  // Kept in row order, n = row * 10 + column, so a benchmark can change one label: index 17 is row
  // 1, column 7.
  std::vector<std::shared_ptr<ui::Label>> subtitles;
  int views = 0;

  explicit Screen(double scale) {
    window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 1280, 720});
    window->setScale(scale);
    window->setBackgroundColor(gfx::Color::fromWhite(0.95));
    // Drawn once and shared by the 50 cards, which keeps icon drawing out of the timed renders.
    gfx::Image image = icon(scale);
    for (int row = 0; row < kRows; ++row) {
      for (int column = 0; column < kColumns; ++column) {
        int n = row * kColumns + column;
        auto card =
            std::make_shared<ui::View>(gfx::Rect{8 + column * 127.0, 8 + row * 142.0, 119, 134});
        card->setBackgroundColor(gfx::Color::kWhite);
        card->layer()->setCornerRadius(12);
        card->layer()->setBorderWidth(1);
        card->layer()->setBorderColor(gfx::Color::fromWhite(0.8));
        card->setClipsToBounds(true);
        auto imageView = std::make_shared<ui::ImageView>(gfx::Rect{43, 12, 32, 32});
        imageView->setImage(image);
        auto title = std::make_shared<ui::Label>(gfx::Rect{6, 56, 107, 24});
        title->setText("设备 " + std::to_string(n));
        title->setFont(gfx::Font::system(17, gfx::FontWeight::kSemibold));
        title->setTextAlignment(gfx::TextAlignment::kCenter);
        auto subtitle = std::make_shared<ui::Label>(gfx::Rect{6, 86, 107, 36});
        subtitle->setText("Online · 12 ms · 60 fps");
        subtitle->setFont(gfx::Font::system(12));
        subtitle->setTextColor(gfx::Color::kGray);
        subtitle->setNumberOfLines(2);
        subtitle->setTextAlignment(gfx::TextAlignment::kCenter);
        card->addSubview(imageView);
        card->addSubview(title);
        card->addSubview(subtitle);
        window->addSubview(card);
        subtitles.push_back(subtitle);
        // The card, its image view and two labels; the window itself is not counted, giving 200.
        views += 4;
      }
    }
  }
};

void BM_ViewFullRender(benchmark::State& state) {
  double scale = double(state.range(0));
  int views = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh tree for each iteration, built with the timer paused, so the render starts with
    // nothing left from an earlier one.
    Screen screen(scale);
    state.ResumeTiming();
    screen.window->render();
    benchmark::DoNotOptimize(screen.window->surface());
    // Copied out because the screen is destroyed at the end of the iteration.
    views = screen.views;
  }
  state.counters["views"] = views;
}
BENCHMARK(BM_ViewFullRender)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_ViewOneLabelRepaint(benchmark::State& state) {
  Screen screen(double(state.range(0)));
  // The full first paint happens before the loop, leaving just the label change and its repaint to
  // be timed.
  screen.window->render();
  int i = 0;
  for (auto _ : state) {
    // The number runs from 10 to 99, so the text keeps its length while differing from the one
    // before: the first pass turns 12 into 11, and pass 90 gives 10.
    screen.subtitles[17]->setText("Online · " + std::to_string(++i % 90 + 10) + " ms · 60 fps");
    screen.window->render();
    benchmark::DoNotOptimize(screen.window->surface());
  }
  // Both counters are read after the loop and describe the last repaint, not an average.
  state.counters["repaint_pt2"] = screen.window->lastRepaintArea();
  state.counters["layers_drawn"] = double(screen.window->lastLayersDrawn());
}
BENCHMARK(BM_ViewOneLabelRepaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Both in one run, so that the ratio compares like with like.
void BM_ViewRepaintRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  double scale = double(state.range(0));
  double full = 0, repaint = 0;
  int i = 0;
  for (auto _ : state) {
    Screen screen(scale);
    // The clock starts after the screen is built, so full covers the first render alone. The
    // benchmark's own reported time does include the building; the counters are the figures to
    // compare.
    auto t0 = Clock::now();
    screen.window->render();
    auto t1 = Clock::now();
    screen.subtitles[17]->setText("Online · " + std::to_string(++i % 90 + 10) + " ms · 60 fps");
    screen.window->render();
    auto t2 = Clock::now();
    full += std::chrono::duration<double, std::milli>(t1 - t0).count();
    repaint += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  double n = double(state.iterations());
  state.counters["full_ms"] = full / n;
  state.counters["one_label_ms"] = repaint / n;
  // Both are sums over the same iterations, so the count cancels out: 10 ms full and 0.5 ms
  // repaint give 0.05.
  state.counters["ratio"] = repaint / full;
}
BENCHMARK(BM_ViewRepaintRatio)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

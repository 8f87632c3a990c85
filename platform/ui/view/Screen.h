// The display the app draws on. The desktop host sets its facts from the real display; headless
// runs and tests keep the defaults.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "gfx/Rect.h"

namespace ui {

class Screen {
 public:
  static std::shared_ptr<Screen> mainScreen();

  // The highest refresh rate the display can show, in frames per second (60 until told).
  int64_t maximumFramesPerSecond() const;
  void setMaximumFramesPerSecond(int64_t framesPerSecond);

  // Pixels per point (1 until told).
  double scale() const { return scale_.load(std::memory_order_relaxed); }
  void setScale(double scale);

  // The display's size in points, at the origin (1280 x 720 until told).
  gfx::Rect bounds() const;
  void setBounds(const gfx::Rect& bounds);

 private:
  std::atomic<int64_t> maximumFramesPerSecond_{60};
  std::atomic<double> scale_{1};
  mutable std::mutex mutex_;
  gfx::Rect bounds_{0, 0, 1280, 720};
};

}  // namespace ui

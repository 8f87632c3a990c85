// The display the app draws on. The desktop host sets its facts from the real display; headless
// runs and tests keep the defaults.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace ui {

class Screen {
 public:
  static std::shared_ptr<Screen> mainScreen();

  // The highest refresh rate the display can show, in frames per second (60 until told).
  int64_t maximumFramesPerSecond() const;
  void setMaximumFramesPerSecond(int64_t framesPerSecond);

 private:
  std::atomic<int64_t> maximumFramesPerSecond_{60};
};

}  // namespace ui

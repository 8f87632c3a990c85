// The platform's priority scale: 1000 is required, anything lower may yield.
#pragma once

namespace ui::layout {

struct LayoutPriority {
  static constexpr double kRequired = 1000;
  static constexpr double kDefaultHigh = 750;
  static constexpr double kDefaultLow = 250;
  static constexpr double kFittingSizeLevel = 50;
};

}  // namespace ui::layout

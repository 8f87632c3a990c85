// A spinner: a ring of spokes whose brightest spoke steps around on the run loop while animating.
#pragma once

#include <memory>

#include "base/Timer.h"
#include "gfx/Color.h"
#include "ui/view/View.h"

namespace ui {

enum class ActivityIndicatorStyle { kMedium, kLarge };

class ActivityIndicatorView : public View {
 public:
  static constexpr int kSpokes = 12;
  // One full turn a second.
  static constexpr double kStepInterval = 1.0 / kSpokes;

  explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::kMedium);
  ~ActivityIndicatorView() override;

  ActivityIndicatorStyle style() const { return style_; }
  void setStyle(ActivityIndicatorStyle style);
  const gfx::Color& color() const { return color_; }
  void setColor(const gfx::Color& color);
  // Hidden whenever not animating (on by default).
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool hides);

  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return timer_ != nullptr; }
  // Which spoke is brightest, 0 at twelve o'clock, counting clockwise.
  int step() const { return step_; }

  gfx::Size intrinsicContentSize() const override;
  gfx::Size sizeThatFits(gfx::Size size) const override { return intrinsicContentSize(); }
  void draw(gfx::Context& context, const gfx::Rect& rect) override;

 private:
  ActivityIndicatorStyle style_;
  gfx::Color color_ = gfx::Color::kGray;
  bool hidesWhenStopped_ = true;
  int step_ = 0;
  std::shared_ptr<base::Timer> timer_;
};

}  // namespace ui

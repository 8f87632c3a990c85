// A heads-up panel over a view: a rounded bezel centred in it (moved by an offset) holding a
// spinner or a custom view, a label and a details label, stacked and centred. It covers its
// superview, so while shown it keeps touches from the views below; switch its user interaction
// off to let them through. A text panel (a toast) is only read: touches always pass through it.
//
// Showing and hiding fade the whole panel on the run loop's clock. A hidden panel can take itself
// out of its superview and then runs its completion.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "base/Timer.h"
#include "gfx/Color.h"
#include "ui/view/ActivityIndicatorView.h"
#include "ui/view/Label.h"
#include "ui/view/View.h"

namespace ui {

enum class HUDMode {
  kIndeterminate,  // a spinner
  kCustomView,     // the custom view, at its frame size (else its intrinsic size)
  kText,           // the labels alone; lets touches through
};

// The renderer has no blur: a blurred bezel shows its colour over a light translucent backing.
enum class HUDBackgroundStyle { kSolidColor, kBlur };

class HUDView : public View {
 public:
  static constexpr double kAnimationDuration = 0.3;
  // Between the spinner or custom view and the labels.
  static constexpr double kPadding = 4;

  explicit HUDView(const gfx::Rect& frame = {});
  ~HUDView() override;

  // A panel covering `view`, following its size, that removes itself when hidden; shown at once.
  static std::shared_ptr<HUDView> showHUDAddedTo(const std::shared_ptr<View>& view, bool animated);
  // Hides the topmost shown panel of `view` and removes it; false when there is none.
  static bool hideHUDForView(const std::shared_ptr<View>& view, bool animated);
  // The topmost panel of `view` that is shown and not hiding.
  static std::shared_ptr<HUDView> HUDForView(const View& view);
  // Every panel directly in `view`, back to front, hiding ones included.
  static std::vector<std::shared_ptr<HUDView>> allHUDsForView(const View& view);

  HUDMode mode() const { return mode_; }
  void setMode(HUDMode mode);
  const std::shared_ptr<View>& customView() const { return customView_; }
  void setCustomView(const std::shared_ptr<View>& view);
  const std::shared_ptr<ActivityIndicatorView>& activityIndicator() const { return indicator_; }
  // One line, bold 16 by default.
  const std::shared_ptr<Label>& label() const { return label_; }
  // Any number of lines, bold 12 by default.
  const std::shared_ptr<Label>& detailsLabel() const { return detailsLabel_; }

  // Colour of the labels and the spinner.
  const gfx::Color& contentColor() const { return contentColor_; }
  void setContentColor(const gfx::Color& color);
  // The bezel behind the content; round its corners through its layer (5 by default).
  const std::shared_ptr<View>& bezelView() const { return bezelView_; }
  HUDBackgroundStyle bezelStyle() const { return bezelStyle_; }
  void setBezelStyle(HUDBackgroundStyle style);
  const gfx::Color& bezelColor() const { return bezelColor_; }
  void setBezelColor(const gfx::Color& color);
  // Fills the whole panel behind the bezel; clear by default.
  const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }

  // Space between the bezel's edge and its content, and between the bezel and the panel's edge.
  double margin() const { return margin_; }
  void setMargin(double margin);
  // Moves the bezel from the centre; it stays inside the panel's margins.
  gfx::Point offset() const { return offset_; }
  void setOffset(gfx::Point offset);
  gfx::Size minSize() const { return minSize_; }
  void setMinSize(gfx::Size size);
  // Makes the bezel as tall as it is wide.
  bool isSquare() const { return square_; }
  void setSquare(bool square);

  bool removeFromSuperviewOnHide() const { return removeOnHide_; }
  void setRemoveFromSuperviewOnHide(bool remove) { removeOnHide_ = remove; }
  // Runs once each time the panel has finished hiding.
  void setCompletionBlock(std::function<void()> completion) { completion_ = std::move(completion); }

  void showAnimated(bool animated);
  void hideAnimated(bool animated);
  // Hides after `delay` seconds unless shown again before then.
  void hideAnimated(bool animated, double delay);
  // Shown, or on the way in; not hiding or hidden.
  bool isShown() const { return state_ == State::kShown; }

  void layoutSubviews() override;
  std::shared_ptr<View> hitTest(gfx::Point point, const Event* event) override;

 private:
  enum class State { kHidden, kShown, kHiding };

  void fadeTo(double alpha, bool animated, std::function<void(HUDView&)> done);
  void finishHiding();
  void cancelTimers();
  void updateBezel();
  // The size a piece takes in the stack.
  gfx::Size pieceSize(const View& piece, double maxWidth) const;

  HUDMode mode_ = HUDMode::kIndeterminate;
  std::shared_ptr<View> backgroundView_;
  std::shared_ptr<View> bezelView_;
  std::shared_ptr<View> bezelTint_;
  std::shared_ptr<ActivityIndicatorView> indicator_;
  std::shared_ptr<View> customView_;
  std::shared_ptr<Label> label_;
  std::shared_ptr<Label> detailsLabel_;
  gfx::Color contentColor_ = gfx::Color::fromWhite(0, 0.7);
  HUDBackgroundStyle bezelStyle_ = HUDBackgroundStyle::kBlur;
  gfx::Color bezelColor_ = gfx::Color::fromWhite(0.8, 0.6);
  double margin_ = 20;
  gfx::Point offset_;
  gfx::Size minSize_;
  bool square_ = false;
  bool removeOnHide_ = false;
  std::function<void()> completion_;

  State state_ = State::kHidden;
  std::shared_ptr<base::Timer> fadeTimer_;
  std::shared_ptr<base::Timer> delayTimer_;
  double fadeStart_ = 0;
  double fadeFrom_ = 0;
  double fadeTarget_ = 0;
  std::function<void(HUDView&)> fadeDone_;
};

}  // namespace ui

// A control with a title, an image and a background image, each set per state. A state without
// its own value shows the normal state's. A system button takes its tint for the title and draws
// its images as templates, and fades while highlighted; a custom button shows what it is given.
//
// Every button drops an action that comes less than kActionThrottleInterval after the last one it
// delivered, so a nervous double tap acts once. It counts actions, not touches: a second pair
// registered for the same event is dropped too. A dropped action does not extend the wait. Time
// is the monotonic clock, so setting the system clock never leaves buttons dead. Buttons that must
// deliver every press (keyboard keys, and the platform's own alert, text-selection and row-action
// buttons should it grow any) switch the throttle off.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "gfx/Color.h"
#include "gfx/EdgeInsets.h"
#include "gfx/Font.h"
#include "gfx/Image.h"
#include "ui/control/Control.h"
#include "ui/view/ImageView.h"
#include "ui/view/Label.h"

namespace ui {

enum class ButtonType { kCustom, kSystem };

// Which way the button's content runs. Forced right-to-left puts the image after the title.
enum class SemanticContentAttribute { kUnspecified, kForceLeftToRight, kForceRightToLeft };

class Button : public Control {
 public:
  explicit Button(ButtonType type = ButtonType::kCustom, const gfx::Rect& frame = {});

  ButtonType buttonType() const { return type_; }

  void setTitle(std::optional<std::string> title, unsigned state = kControlStateNormal);
  std::optional<std::string> titleForState(unsigned state) const;
  // An attributed title is shown in place of the plain title wherever one applies (its own state's,
  // else the normal state's); runs without a font or colour take the button's.
  void setAttributedTitle(std::optional<gfx::AttributedString> title,
                          unsigned state = kControlStateNormal);
  std::optional<gfx::AttributedString> attributedTitleForState(unsigned state) const;
  void setTitleColor(std::optional<gfx::Color> color, unsigned state = kControlStateNormal);
  gfx::Color titleColorForState(unsigned state) const;
  void setImage(std::optional<gfx::Image> image, unsigned state = kControlStateNormal);
  std::optional<gfx::Image> imageForState(unsigned state) const;
  // Cap insets make the image stretch only between them (a stretchable background).
  void setBackgroundImage(std::optional<gfx::Image> image, unsigned state = kControlStateNormal,
                          const gfx::EdgeInsets& capInsets = {});
  std::optional<gfx::Image> backgroundImageForState(unsigned state) const;

  std::optional<std::string> currentTitle() const { return titleForState(state()); }
  gfx::Color currentTitleColor() const { return titleColorForState(state()); }
  std::optional<gfx::Image> currentImage() const { return imageForState(state()); }
  std::optional<gfx::Image> currentBackgroundImage() const {
    return backgroundImageForState(state());
  }

  const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<ImageView>& imageView() const { return imageView_; }
  const gfx::Font& font() const { return titleLabel_->font(); }
  void setFont(const gfx::Font& font);

  // Insets of the whole content from the bounds, and shifts of the title and the image from
  // where the content alignment puts them.
  const gfx::EdgeInsets& contentEdgeInsets() const { return contentInsets_; }
  void setContentEdgeInsets(const gfx::EdgeInsets& insets);
  const gfx::EdgeInsets& titleEdgeInsets() const { return titleInsets_; }
  void setTitleEdgeInsets(const gfx::EdgeInsets& insets);
  const gfx::EdgeInsets& imageEdgeInsets() const { return imageInsets_; }
  void setImageEdgeInsets(const gfx::EdgeInsets& insets);

  SemanticContentAttribute semanticContentAttribute() const { return semanticContent_; }
  void setSemanticContentAttribute(SemanticContentAttribute attribute);
  bool placesImageAfterTitle() const {
    return semanticContent_ == SemanticContentAttribute::kForceRightToLeft;
  }

  static constexpr double kActionThrottleInterval = 0.5;
  bool throttlesActions() const { return throttlesActions_; }
  // Off, actions pass untouched and do not count towards the wait of a later throttled one.
  void setThrottlesActions(bool throttles) { throttlesActions_ = throttles; }
  void sendAction(const Action& action, const std::shared_ptr<void>& target,
                  const Event* event) override;

  // Moves the edges of the touch area in from the bounds (negative values move them out); all
  // zero, and for a disabled or hidden button, the bounds count as usual.
  const gfx::EdgeInsets& hitTestEdgeInsets() const { return hitTestInsets_; }
  void setHitTestEdgeInsets(const gfx::EdgeInsets& insets) { hitTestInsets_ = insets; }
  bool pointInside(gfx::Point point, const Event* event) override;

  // Places the background, image and title. A subclass may move imageView() and titleLabel()
  // after calling this; nothing else re-frames them until the next layout pass.
  void layoutSubviews() override;
  gfx::Size intrinsicContentSize() const override;
  gfx::Size sizeThatFits(gfx::Size size) const override;
  void stateDidChange() override { updateAppearance(); }
  void tintColorDidChange() override { updateAppearance(); }

 private:
  template <typename T>
  static std::optional<T> lookup(const std::map<unsigned, T>& values, unsigned state);
  void updateAppearance();
  gfx::Size imageSize() const;
  gfx::Size titleSize(double maxWidth, double maxHeight) const;

  ButtonType type_;
  std::shared_ptr<ImageView> backgroundView_;
  std::shared_ptr<ImageView> imageView_;
  std::shared_ptr<Label> titleLabel_;
  std::map<unsigned, std::string> titles_;
  std::map<unsigned, gfx::AttributedString> attributedTitles_;
  std::map<unsigned, gfx::Color> titleColors_;
  std::map<unsigned, gfx::Image> images_;
  std::map<unsigned, std::pair<gfx::Image, gfx::EdgeInsets>> backgrounds_;
  gfx::EdgeInsets contentInsets_;
  gfx::EdgeInsets titleInsets_;
  gfx::EdgeInsets imageInsets_;
  gfx::EdgeInsets hitTestInsets_;
  SemanticContentAttribute semanticContent_ = SemanticContentAttribute::kUnspecified;
  bool throttlesActions_ = true;
  // Monotonic time of the last delivered action.
  std::optional<double> lastActionTime_;
};

}  // namespace ui

// The settings overlay's view tree, styles and frame layout.
#include <algorithm>
#include <cmath>

#include "gfx/AttributedString.h"
#include "gfx/Context.h"
#include "gfx/ImageRenderer.h"
#include "stream/menus/StreamSettingsAssetImage.h"
#include "stream/menus/StreamSettingsViewController.h"
#include "stream/settings/Settings.h"
#include "ui/view/Screen.h"

namespace farview {

namespace {

// White at the given opacity. The palette is built mostly from translucent white over dark layers,
// so a control's final shade depends on the views behind it.
gfx::Color white(double alpha) { return gfx::Color::fromWhite(1, alpha); }
gfx::Color rgb(double r, double g, double b, double a = 1) {
  return gfx::Color::fromRGBA(r / 255.0, g / 255.0, b / 255.0, a);
}

// The states in which a button takes its active image and title colour. The combined value is
// listed on its own so that a selected button also has both set for the time it is being pressed.
constexpr unsigned kActiveStates[] = {ui::kControlStateHighlighted, ui::kControlStateSelected,
                                      ui::kControlStateHighlighted | ui::kControlStateSelected};

std::shared_ptr<ui::Label> makeLabel(const std::string& text, const gfx::Color& color) {
  auto label = std::make_shared<ui::Label>();
  label->setText(text);
  label->setTextColor(color);
  return label;
}

std::shared_ptr<ui::View> makeView(const gfx::Color& color) {
  auto view = std::make_shared<ui::View>();
  view->setBackgroundColor(color);
  return view;
}

// An empty optional leaves the button's images for those states untouched instead of clearing
// them. The input-type button relies on this: it is built with neither image.
void setImages(ui::Button& button, std::optional<gfx::Image> normal,
               std::optional<gfx::Image> active) {
  if (normal) button.setImage(normal, ui::kControlStateNormal);
  if (active) {
    for (unsigned state : kActiveStates) button.setImage(active, state);
  }
}

// Couples rounding with clipping, so that content such as an image cannot stick out past the
// rounded corners. A radius of 0 turns clipping off again, even if the caller had switched it on
// before.
void setCornerRadius(ui::View& view, double radius) {
  view.layer()->setCornerRadius(radius);
  view.setClipsToBounds(radius > 0);
}

}  // namespace

// Turns design-canvas units into points in the coordinates of contentView_. With a scale of 1.5,
// (258, 89, 60, 60) becomes (387, 133.5, 90, 90) before integral() is applied. Pass design units
// only: a value already multiplied by panelScale_, or read from a view's frame, would be scaled
// twice.
gfx::Rect StreamSettingsViewController::scaledRect(double x, double y, double width,
                                                   double height) const {
  const double s = panelScale_;
  return gfx::Rect{s * x, s * y, s * width, s * height}.integral();
}

void StreamSettingsViewController::onTap(
    ui::Control& control, std::function<void(StreamSettingsViewController&)> method) {
  // The controller owns its controls and they hold this action, so a strong pointer here would
  // form a cycle and keep both alive. shared_from_this() also means that the controller must
  // already be owned by a shared_ptr, so this cannot be called from the constructor.
  std::weak_ptr<StreamSettingsViewController> weak =
      std::static_pointer_cast<StreamSettingsViewController>(shared_from_this());
  control.addAction(
      [weak, method = std::move(method)](ui::Control&, const ui::Event*) {
        if (auto self = weak.lock()) method(*self);
      },
      ui::kControlEventTouchUpInside);
}

// ---- factories

std::shared_ptr<ui::Button> StreamSettingsViewController::makePillButton(
    const std::string& title, const std::string& image, const std::string& activeImage) {
  // The radius, font size and insets given here are unscaled starting values. layoutContentPanel()
  // sets the radius and font again for the current scale, so a lasting change to either belongs
  // there as well.
  auto button = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
  button->setClipsToBounds(true);
  button->imageView()->setContentMode(ui::ContentMode::kScaleAspectFit);
  setImages(*button, StreamSettingsAssetImage(image), StreamSettingsAssetImage(activeImage));
  setCornerRadius(*button, 9);
  auto label = button->titleLabel();
  label->setAdjustsFontSizeToFitWidth(true);
  // Lets a long title shrink to three quarters of its font size, for example from 10 to 7.5,
  // before it is cut off.
  label->setMinimumScaleFactor(0.75);
  label->setTextAlignment(gfx::TextAlignment::kCenter);
  button->setFont(gfx::Font::system(10));
  if (!title.empty()) button->setTitle(title);
  // Only a button with both a title and an icon is mirrored, which puts the icon on the other side
  // of the title. The side title insets, 6 and -6, add up to zero, so they shift the title to open
  // a gap without narrowing its room.
  if (!title.empty() && !image.empty()) {
    button->setSemanticContentAttribute(ui::SemanticContentAttribute::kForceRightToLeft);
    button->setContentEdgeInsets({0, 10, 0, 10});
    button->setTitleEdgeInsets({0, 6, 0, -6});
  }
  applyPillStyle(*button, false);
  return button;
}

std::shared_ptr<ui::Button> StreamSettingsViewController::makeToolbarButton(
    const std::string& title, const std::string& image, const std::string& activeImage) {
  // A toolbar button is a pill with a smaller radius; the icon, insets and colours come from
  // makePillButton().
  auto button = makePillButton(title, image, activeImage);
  setCornerRadius(*button, 7);
  applyPillStyle(*button, false);
  return button;
}

std::shared_ptr<ui::Button> StreamSettingsViewController::makeModeIconButton(
    const std::string& image, const std::string& activeImage) {
  // Has no title of its own. The caption is a separate label below the button, which
  // applyModeStyle() dims along with it.
  auto button = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
  button->setClipsToBounds(true);
  button->imageView()->setContentMode(ui::ContentMode::kScaleAspectFit);
  setImages(*button, StreamSettingsAssetImage(image), StreamSettingsAssetImage(activeImage));
  return button;
}

std::shared_ptr<StreamSettingsFunctionButton> StreamSettingsViewController::makeFunctionButton(
    const std::string& title, std::optional<gfx::Image> image,
    std::optional<gfx::Image> activeImage, int64_t tag) {
  auto button = std::make_shared<StreamSettingsFunctionButton>();
  button->setClipsToBounds(true);
  button->imageView()->setContentMode(ui::ContentMode::kScaleAspectFit);
  setImages(*button, std::move(image), std::move(activeImage));
  // The tag has to be set before applyFunctionStyle() runs below, because the style reads it to
  // pick out the input-type and privacy buttons. Styled too early, those two would get black
  // titles for their active states.
  button->setTag(tag);
  button->titleLabel()->setNumberOfLines(2);
  button->titleLabel()->setTextAlignment(gfx::TextAlignment::kCenter);
  button->setTitle(title);
  // The tag is copied into the action, so what a tap does is settled here; changing the button's
  // tag later would alter its styling but not its action.
  onTap(*button, [tag](StreamSettingsViewController& self) { self.functionTapped(tag); });
  applyFunctionStyle(*button, false);
  return button;
}

std::shared_ptr<ui::Label> StreamSettingsViewController::makeSectionTitleLabel(
    const std::string& title, const std::string& imageName) {
  auto label = makeLabel(title, gfx::Color::kWhite);
  // Keyed by the label's address, so an entry holds good only while that label lives. The section
  // labels are kept in fields of this controller, next to the map.
  sectionTitles_[label.get()] = title;
  // The accessibility identifier doubles as the icon's asset name: configureSectionTitleLabel()
  // reads it back on each call to load the image. Giving the label another identifier would
  // therefore change or drop its icon.
  label->setAccessibilityIdentifier(imageName);
  configureSectionTitleLabel(*label, 15);
  return label;
}

void StreamSettingsViewController::configureSectionTitleLabel(ui::Label& label, double f) {
  // The title is kept aside: the label's own text turns into the attributed one.
  auto known = sectionTitles_.find(&label);
  // A label that was not registered in sectionTitles_ falls back to its current text, which is
  // only right while that text is still the plain title.
  const std::string title = known != sectionTitles_.end() ? known->second : label.text();
  const gfx::Font font = gfx::Font::system(f, gfx::FontWeight::kSemibold);
  auto icon = StreamSettingsAssetImage(label.accessibilityIdentifier());
  // Without an icon the label goes back to plain text. The attributed text is cleared first, so
  // that the font and title set after it are what the label ends up with.
  if (!icon) {
    label.setAttributedText(std::nullopt);
    label.setFont(font);
    label.setText(title);
    return;
  }
  // The icon is about a third taller than the font size and is shifted by half the difference to
  // centre it on the text. For f = 15, h is 20 and the offset is floor(-2.5) = -3; an icon twice
  // as wide as high is then drawn 40 by 20. An image of zero height counts as square, which avoids
  // a division by zero.
  const double h = std::ceil(f * 1.333333);
  const gfx::Size size = icon->size();
  const double ratio = size.height > 0 ? size.width / size.height : 1;
  gfx::AttributedString text;
  text.appendImage(*icon, {0, std::floor((f - h) / 2), std::ceil(h * ratio), h});
  text.append("   " + title, {.font = font, .color = gfx::Color::kWhite});
  label.setAttributedText(text);
}

std::shared_ptr<ui::View> StreamSettingsViewController::makeSwitchRow(
    std::shared_ptr<ui::Label>& label, std::shared_ptr<StreamSettingsToggleControl>& toggle,
    const std::string& title) {
  // label and toggle are output parameters: the caller passes its own fields, which are filled
  // here and can be used as soon as this returns. Neither the switch action nor the row tap is
  // connected here; buildUI() adds both, and layoutSwitchRow() places the two subviews.
  auto row = makeView(rgb(33, 33, 33));
  setCornerRadius(*row, 12);
  label = makeLabel(title, white(0.8));
  toggle = std::make_shared<StreamSettingsToggleControl>();
  row->addSubview(label);
  row->addSubview(toggle);
  return row;
}

// ---- styles

void StreamSettingsViewController::applyPillStyle(ui::Button& button, bool selected) {
  // The selected flag chooses the icon and title colour through the per-state values, while the
  // background has no per-state value and must be set by hand. Calling setSelected() alone would
  // leave black text on the dark background, so change the selection through this method.
  button.setSelected(selected);
  button.setBackgroundColor(selected ? gfx::Color::kWhite : white(0.12));
  button.setTitleColor(gfx::Color::kWhite, ui::kControlStateNormal);
  for (unsigned state : kActiveStates) button.setTitleColor(gfx::Color::kBlack, state);
}

void StreamSettingsViewController::applyModeStyle(ui::Button& button, ui::Label& label,
                                                  bool selected) {
  // The caption is a separate view and does not follow the button's state, so it is faded here to
  // half opacity when the mode is not chosen.
  button.setSelected(selected);
  button.setBackgroundColor(selected ? gfx::Color::kWhite : white(0.12));
  label.setAlpha(selected ? 1.0 : 0.5);
}

void StreamSettingsViewController::applyFunctionStyle(ui::Button& button, bool selected) {
  button.setSelected(selected);
  // The input-type and privacy buttons show their state by their icon alone.
  const bool neutral = button.tag() == kFunctionInputType || button.tag() == kFunctionPrivacyScreen;
  // With selected set, the lock button turns white with a black title, while the privacy button
  // keeps its faint background and light title and changes only its image. Both the background and
  // the title colours must follow the same neutral test, or the title would be unreadable on its
  // background.
  button.setBackgroundColor(selected && !neutral ? gfx::Color::kWhite : white(0.06));
  button.setTitleColor(white(0.88), ui::kControlStateNormal);
  for (unsigned state : kActiveStates) {
    button.setTitleColor(neutral ? white(0.88) : gfx::Color::kBlack, state);
  }
}

gfx::Image StreamSettingsViewController::circularSliderThumbImageWithDiameter(double d) {
  // Draws a new image on each call. The circle keeps a margin of 1 because its outline is centred
  // on the edge and reaches half a unit outside it; without the margin the outline would be cut
  // off. A diameter of 20 gives a 20 by 20 image holding an 18 by 18 circle, and anything under 12
  // is raised to 12.
  const double side = std::max(d, 12.0);
  return *gfx::ImageRenderer({side, side}, ui::Screen::mainScreen()->scale(), false)
              .render([&](gfx::Context& context) {
                gfx::Rect circle{1, 1, side - 2, side - 2};
                context.setFillColor(gfx::Color::kWhite);
                context.fillEllipse(circle);
                context.setStrokeColor(rgb(41, 97, 240, 0.18));
                context.setLineWidth(1);
                context.strokeEllipse(circle);
              });
}

// ---- building

void StreamSettingsViewController::buildUI() {
  // Creates the view tree and sets no frames; layoutOverlay() does that later. It must run once
  // only, because the button vectors and rowRecognizers_ are appended to, and only when a
  // shared_ptr owns the controller. The layout methods take a set dimmingView_ as the sign that
  // the tree is built, yet it is the first field filled here, so no layout may run until this
  // method has returned.
  auto root = view();
  root->setBackgroundColor(gfx::Color::kClear);
  dimmingView_ = makeView(gfx::Color::fromWhite(0, 0.44));
  // The dimming view covers the whole screen but is only decoration, so it takes no touches
  // itself.
  dimmingView_->setUserInteractionEnabled(false);
  root->addSubview(dimmingView_);
  infoBarView_ = makeView(gfx::Color::fromWhite(0, 0.40));
  infoBarView_->layer()->setCornerRadius(9);
  infoBarView_->layer()->setBorderWidth(1);
  infoBarView_->layer()->setBorderColor(white(0.125));
  root->addSubview(infoBarView_);
  contentView_ = makeView(gfx::Color::kClear);
  root->addSubview(contentView_);
  // The background is a sibling of the controls, not their parent, and is added to contentView_
  // first so that it lies behind them.
  panelBackgroundView_ = makeView(gfx::Color::fromWhite(0, 0.80));
  panelBackgroundView_->setClipsToBounds(true);
  panelBackgroundView_->layer()->setBorderWidth(1);
  panelBackgroundView_->layer()->setBorderColor(white(0.08));
  contentView_->addSubview(panelBackgroundView_);
  // The function title and buttons become children of this container, so their frames are relative
  // to it and not to the design canvas.
  hotkeyContainerView_ = makeView(gfx::Color::kClear);
  hotkeyContainerView_->layer()->setCornerRadius(15);
  hotkeyContainerView_->layer()->setBorderWidth(1);
  hotkeyContainerView_->layer()->setBorderColor(white(0.098));
  contentView_->addSubview(hotkeyContainerView_);
  topDividerView_ = makeView(white(0.06));
  bottomDividerView_ = makeView(white(0.06));
  contentView_->addSubview(topDividerView_);
  contentView_->addSubview(bottomDividerView_);

  // Metrics strip.
  statusDescLabel_ = makeLabel("状态:", white(0.55));
  statusValueLabel_ = makeLabel("直连", gfx::Color::kWhite);
  delayDescLabel_ = makeLabel("延迟:", white(0.55));
  delayValueLabel_ = makeLabel("0 ms", gfx::Color::kWhite);
  speedDescLabel_ = makeLabel("网速:", white(0.55));
  speedValueLabel_ = makeLabel("0 k/s", gfx::Color::kWhite);
  fpsDescLabel_ = makeLabel("帧速:", white(0.55));
  fpsValueLabel_ = makeLabel("0 fps", gfx::Color::kWhite);
  packetDescLabel_ = makeLabel("丢包:", white(0.55));
  packetValueLabel_ = makeLabel("0", gfx::Color::kWhite);
  for (auto& label :
       {statusDescLabel_, statusValueLabel_, delayDescLabel_, delayValueLabel_, speedDescLabel_,
        speedValueLabel_, fpsDescLabel_, fpsValueLabel_, packetDescLabel_, packetValueLabel_}) {
    infoBarView_->addSubview(label);
  }

  // Header.
  titleLabel_ = makeLabel("设置", gfx::Color::kWhite);
  contentView_->addSubview(titleLabel_);
  exitStreamButton_ =
      makeToolbarButton("关闭流", "SettingsExitStream9", "SettingsExitStream9Black");
  exitStreamButton_->setAccessibilityIdentifier("stream.settings.exitStream");
  onTap(*exitStreamButton_, [](auto& self) { self.exitStreamTapped(); });
  contentView_->addSubview(exitStreamButton_);
  closeButton_ = makeToolbarButton("关闭", "SettingsClose", "SettingsCloseBlack");
  closeButton_->setAccessibilityIdentifier("stream.settings.close");
  onTap(*closeButton_, [](auto& self) { self.closeTapped(); });
  contentView_->addSubview(closeButton_);

  // Joystick column.
  joystickTitleLabel_ = makeSectionTitleLabel("虚拟操纵杆", "SettingsSectionJoystick");
  contentView_->addSubview(joystickTitleLabel_);
  joystickPreviewView_ = std::make_shared<ui::ImageView>();
  joystickPreviewView_->setImage(StreamSettingsAssetImage("StreamSettingsJoystickPreview"));
  joystickPreviewView_->setContentMode(ui::ContentMode::kScaleAspectFit);
  joystickPreviewView_->setBackgroundColor(gfx::Color::kClear);
  contentView_->addSubview(joystickPreviewView_);
  shockButton_ = makePillButton("", "SettingsVibrate", "SettingsVibrateBlack");
  onTap(*shockButton_, [](auto& self) { self.shockTapped(); });
  contentView_->addSubview(shockButton_);
  keyboardToggleButton_ = makePillButton("开关", "", "");
  onTap(*keyboardToggleButton_, [](auto& self) { self.keyboardToggleTapped(); });
  contentView_->addSubview(keyboardToggleButton_);
  keyboardSelectButton_ = makePillButton("选择", "", "");
  onTap(*keyboardSelectButton_, [](auto& self) { self.keyboardSelectTapped(); });
  contentView_->addSubview(keyboardSelectButton_);

  // Mouse column.
  mouseTitleLabel_ = makeSectionTitleLabel("鼠标", "SettingsSectionMouse");
  contentView_->addSubview(mouseTitleLabel_);
  pointerModeButton_ = makeModeIconButton("SettingsPointer", "SettingsPointerBlack");
  onTap(*pointerModeButton_, [](auto& self) { self.pointerModeTapped(); });
  contentView_->addSubview(pointerModeButton_);
  pointerModeLabel_ = makeLabel("指针", gfx::Color::kWhite);
  pointerModeLabel_->setTextAlignment(gfx::TextAlignment::kCenter);
  contentView_->addSubview(pointerModeLabel_);
  touchModeButton_ = makeModeIconButton("SettingsTouch", "SettingsTouchBlack");
  onTap(*touchModeButton_, [](auto& self) { self.touchModeTapped(); });
  contentView_->addSubview(touchModeButton_);
  touchModeLabel_ = makeLabel("触碰", gfx::Color::kWhite);
  touchModeLabel_->setTextAlignment(gfx::TextAlignment::kCenter);
  contentView_->addSubview(touchModeLabel_);

  auto self = std::static_pointer_cast<StreamSettingsViewController>(shared_from_this());
  std::weak_ptr<StreamSettingsViewController> weak = self;
  // Lets a tap anywhere on the row act like its switch. The controller is the recogniser's
  // delegate so that it can turn away touches that land on the switch itself; otherwise one tap
  // could be handled by both the switch and the row. Touches are not cancelled, so the views
  // inside the row still receive them.
  auto addRowTap = [&](ui::View& row, void (StreamSettingsViewController::*method)()) {
    auto tap = std::make_shared<ui::TapGestureRecognizer>([weak, method](ui::GestureRecognizer&) {
      if (auto strong = weak.lock()) ((*strong).*method)();
    });
    tap->setDelegate(self);
    tap->setCancelsTouchesInView(false);
    row.addGestureRecognizer(tap);
    rowRecognizers_.push_back(tap);
  };
  tabletModeRowView_ = makeSwitchRow(tabletModeTitleLabel_, tabletModeSwitch_, "平板模式");
  // makeSwitchRow() above has just filled tabletModeSwitch_, so the order of these two statements
  // matters. The cast of the sender is valid because this action is attached to a toggle control
  // and nothing else.
  tabletModeSwitch_->addAction(
      [weak](ui::Control& sender, const ui::Event*) {
        if (auto strong = weak.lock()) {
          strong->tabletSwitchChanged(static_cast<StreamSettingsToggleControl&>(sender).isOn());
        }
      },
      ui::kControlEventValueChanged);
  addRowTap(*tabletModeRowView_, &StreamSettingsViewController::tabletModeRowTapped);
  contentView_->addSubview(tabletModeRowView_);
  touchVirtualMouseRowView_ =
      makeSwitchRow(touchVirtualMouseTitleLabel_, touchVirtualMouseSwitch_, "虚拟鼠标");
  touchVirtualMouseSwitch_->addAction(
      [weak](ui::Control& sender, const ui::Event*) {
        if (auto strong = weak.lock()) {
          strong->touchVirtualMouseSwitchChanged(
              static_cast<StreamSettingsToggleControl&>(sender).isOn());
        }
      },
      ui::kControlEventValueChanged);
  addRowTap(*touchVirtualMouseRowView_, &StreamSettingsViewController::touchVirtualMouseRowTapped);
  contentView_->addSubview(touchVirtualMouseRowView_);
  mouseHelpButton_ = makePillButton("手势教程", "", "");
  onTap(*mouseHelpButton_, [](auto& self) { self.mouseHelpTapped(); });
  contentView_->addSubview(mouseHelpButton_);

  // Video column.
  videoTitleLabel_ = makeSectionTitleLabel("视频", "SettingsSectionVideo");
  contentView_->addSubview(videoTitleLabel_);
  bitrateCaptionLabel_ = makeLabel("码率", white(0.8));
  contentView_->addSubview(bitrateCaptionLabel_);
  // The tag is the value handed to the tap handler: the number in the title for a bitrate or frame
  // rate, 0 for automatic, and a display mode constant for the last group.
  struct Pill {
    const char* title;
    int64_t tag;
    const char* identifier;
  };
  for (const Pill& pill :
       {Pill{"自动", 0, "stream.settings.bitrate.auto"},
        Pill{"2M", 2, "stream.settings.bitrate.2m"}, Pill{"8M", 8, "stream.settings.bitrate.8m"},
        Pill{"20M", 20, "stream.settings.bitrate.20m"}}) {
    auto button = makePillButton(pill.title, "", "");
    button->setTag(pill.tag);
    button->setAccessibilityIdentifier(pill.identifier);
    // The tag is copied because pill refers to an element of a temporary list that is gone once
    // the loop ends, long before a tap arrives.
    onTap(*button, [tag = pill.tag](auto& self) { self.bitrateTapped(tag); });
    contentView_->addSubview(button);
    bitrateButtons_.push_back(button);
  }
  // The custom choice has its own handler and gets no tag, so it is told apart by its place at the
  // end of bitrateButtons_. That place also puts it at the right end of the row.
  auto custom = makePillButton("自定义", "", "");
  custom->setAccessibilityIdentifier("stream.settings.bitrate.custom");
  onTap(*custom, [](auto& self) { self.customBitrateTapped(); });
  contentView_->addSubview(custom);
  bitrateButtons_.push_back(custom);

  customBitrateCardView_ = makeView(rgb(110, 110, 120, 0.68));
  customBitrateCardView_->setAccessibilityIdentifier("stream.settings.bitrate.customCard");
  customBitrateCardView_->layer()->setBorderWidth(1);
  customBitrateCardView_->layer()->setBorderColor(white(0.14));
  contentView_->addSubview(customBitrateCardView_);
  customBitrateSlider_ = std::make_shared<StreamSettingsWideTouchSlider>();
  customBitrateSlider_->setAccessibilityIdentifier("stream.settings.bitrate.customSlider");
  // The range comes from Settings, but the captions 1M and 50M below are fixed texts. If the
  // limits change, the captions have to be changed with them.
  customBitrateSlider_->setMinimumValue(static_cast<float>(Settings::minimumCustomBitrateMbps()));
  customBitrateSlider_->setMaximumValue(static_cast<float>(Settings::maximumCustomBitrateMbps()));
  customBitrateSlider_->setMinimumTrackTintColor(rgb(68, 120, 252));
  customBitrateSlider_->setMaximumTrackTintColor(gfx::Color::fromWhite(0.18));
  customBitrateSlider_->addAction(
      [weak](ui::Control&, const ui::Event*) {
        if (auto strong = weak.lock()) strong->customBitrateSliderValueChanged();
      },
      ui::kControlEventValueChanged);
  // Covers the three ways a drag can end: released inside the slider, released outside it, or
  // cancelled. Listening for the first alone would leave a drag that ends elsewhere without its
  // finishing step.
  customBitrateSlider_->addAction(
      [weak](ui::Control&, const ui::Event*) {
        if (auto strong = weak.lock()) strong->customBitrateSliderDidFinish();
      },
      ui::kControlEventTouchUpInside | ui::kControlEventTouchUpOutside |
          ui::kControlEventTouchCancel);
  customBitrateCardView_->addSubview(customBitrateSlider_);
  customBitrateMinLabel_ = makeLabel("1M", white(0.8));
  customBitrateMinLabel_->setTextAlignment(gfx::TextAlignment::kLeft);
  customBitrateValueLabel_ = makeLabel("", gfx::Color::kWhite);
  customBitrateValueLabel_->setTextAlignment(gfx::TextAlignment::kCenter);
  customBitrateMaxLabel_ = makeLabel("50M", white(0.8));
  customBitrateMaxLabel_->setTextAlignment(gfx::TextAlignment::kRight);
  customBitrateCardView_->addSubview(customBitrateMinLabel_);
  customBitrateCardView_->addSubview(customBitrateValueLabel_);
  customBitrateCardView_->addSubview(customBitrateMaxLabel_);

  frameCaptionLabel_ = makeLabel("帧率", white(0.8));
  contentView_->addSubview(frameCaptionLabel_);
  for (const Pill& pill :
       {Pill{"自动", 0, "stream.settings.frame.auto"}, Pill{"30", 30, "stream.settings.frame.30"},
        Pill{"60", 60, "stream.settings.frame.60"},
        Pill{"120", 120, "stream.settings.frame.120"}}) {
    auto button = makePillButton(pill.title, "", "");
    button->setTag(pill.tag);
    button->setAccessibilityIdentifier(pill.identifier);
    onTap(*button, [tag = pill.tag](auto& self) { self.frameTapped(tag); });
    contentView_->addSubview(button);
    frameButtons_.push_back(button);
  }
  displayCaptionLabel_ = makeLabel("画面显示", white(0.8));
  contentView_->addSubview(displayCaptionLabel_);
  for (const Pill& pill :
       {Pill{"拉伸", StreamDisplayModeStretch, ""}, Pill{"正常", StreamDisplayModeNormal, ""}}) {
    auto button = makePillButton(pill.title, "", "");
    button->setTag(pill.tag);
    onTap(*button, [tag = pill.tag](auto& self) { self.displayModeTapped(tag); });
    contentView_->addSubview(button);
    displayButtons_.push_back(button);
  }

  // Function group.
  functionTitleLabel_ = makeLabel("功能", white(0.88));
  functionTitleLabel_->setFont(gfx::Font::system(12, gfx::FontWeight::kSemibold));
  hotkeyContainerView_->addSubview(functionTitleLabel_);
  // The order here is both the order on screen and the tag order, so a button's index is its tag
  // minus 1.
  functionButtons_ = {
      makeFunctionButton("关机", StreamSettingsAssetImage("SettingsShutdown"),
                         StreamSettingsAssetImage("SettingsShutdownBlack"), kFunctionShutdown),
      makeFunctionButton("锁定", StreamSettingsAssetImage("SettingsLock"),
                         StreamSettingsAssetImage("SettingsLockBlack"), kFunctionLock),
      makeFunctionButton("重启", StreamSettingsAssetImage("SettingsReboot"),
                         StreamSettingsAssetImage("SettingsRebootBlack"), kFunctionReboot),
      makeFunctionButton("回到桌面", StreamSettingsAssetImage("SettingsDesktop"),
                         StreamSettingsAssetImage("SettingsDesktopBlack"), kFunctionDesktop),
      makeFunctionButton("切换屏幕", switchScreenNormalImage(), switchScreenHighlightedImage(),
                         kFunctionSwitchScreen),
      makeFunctionButton("API模式", std::nullopt, std::nullopt, kFunctionInputType),
      makeFunctionButton("隐私屏", privacyScreenOffImage(), privacyScreenOnImage(),
                         kFunctionPrivacyScreen),
  };
  // Index 5 is the input-type button, whose tag is 6. Inserting or moving a button before it means
  // changing this index too.
  inputModeButton_ = functionButtons_[5];
  for (auto& button : functionButtons_) hotkeyContainerView_->addSubview(button);
}

// ---- layout

void StreamSettingsViewController::layoutOverlay() {
  if (!dimmingView_) return;  // not built yet
  auto root = view();
  const gfx::Rect bounds = root->bounds();
  dimmingView_->setFrame(bounds);
  // Placement starts from the safe area, while the dimming above uses the full bounds so that no
  // undimmed edge remains.
  const gfx::Rect safe = bounds.inset(root->safeAreaInsets());
  infoBarView_->setFrame({safe.minX() + 16, safe.minY() + 7, safe.width() - 32, 33});
  // Needs the strip's frame from the statement above, since the labels are centred on its height.
  // The strip does not use panelScale_, so it keeps its size on every screen.
  layoutInfoBar();
  const double infoMaxY = infoBarView_->frame().maxY();
  // Takes the smaller of the two ratios so that the panel fits both ways, leaving 16 at each side,
  // 14 under the strip and 20 at the bottom. A safe area of 700 by 388 at the origin puts the
  // strip's end at 40; the ratios are 668 / 640 = 1.04 and 314 / 314 = 1, so the scale is 1 and
  // the panel sits at (30, 54). Below 0.72 legibility wins over fitting, and the panel is larger
  // than the space.
  panelScale_ = std::max(0.72, std::min((safe.width() - 32) / kDesignWidth,
                                        (safe.maxY() - infoMaxY - 14 - 20) / kDesignHeight));
  const double width = std::floor(kDesignWidth * panelScale_);
  const double height = std::floor(kDesignHeight * panelScale_);
  contentView_->setFrame({safe.midX() - width / 2, infoMaxY + 14, width, height});
  // Comes last because it reads both panelScale_ and the bounds of contentView_ set just above.
  layoutContentPanel();
}

void StreamSettingsViewController::layoutInfoBar() {
  if (!dimmingView_) return;  // not built yet
  // Places the labels from left to right by the width of their current texts, so it has to run
  // again after a value's text changes, or a longer value would be cut off or leave uneven gaps.
  const double barHeight = infoBarView_->bounds().height();
  double x = 18;
  // Relies on the list alternating between caption and value. A label added without its partner
  // would swap the fonts and gaps of those after it.
  bool caption = true;
  for (auto& label :
       {statusDescLabel_, statusValueLabel_, delayDescLabel_, delayValueLabel_, speedDescLabel_,
        speedValueLabel_, fpsDescLabel_, fpsValueLabel_, packetDescLabel_, packetValueLabel_}) {
    label->setFont(caption ? gfx::Font::system(14) : gfx::Font::boldSystem(14));
    gfx::Size size = label->sizeThatFits({0, 0});
    label->setFrame(
        gfx::Rect{x, (barHeight - size.height) / 2, size.width, size.height}.integral());
    // The gap is 10 between a caption and its value and 14 before the next pair. A caption 34 wide
    // at 18 puts its value at 62; if that is 28 wide, the next caption starts at 104.
    x += size.width + (caption ? 10 : 14);
    caption = !caption;
  }
}

void StreamSettingsViewController::layoutToolbarButton(ui::Button& button, double preferredMinWidth,
                                                       double rightX, double originY) {
  // Width, right edge and top are given in design units and scaled here. The insets and font are
  // set before measuring because the fitting width depends on them. At scale 1 with a minimum of
  // 84, a fitting width of 50 gives 84, and one of 70 gives 94. The button grows to the left, as
  // its right edge is fixed.
  const double s = panelScale_;
  if (button.currentImage() && button.currentTitle() && !button.currentTitle()->empty()) {
    button.setContentEdgeInsets({0, 10 * s, 0, 10 * s});
    button.setTitleEdgeInsets({0, 6 * s, 0, -6 * s});
  }
  button.setFont(gfx::Font::system(12 * s));
  const double fitting = button.sizeThatFits({0, 33 * s}).width;
  const double width = std::max(preferredMinWidth * s, fitting + 24 * s);
  button.setFrame(gfx::Rect{rightX * s - width, originY * s, width, 33 * s}.integral());
  setCornerRadius(button, 7 * s);
}

void StreamSettingsViewController::layoutSwitchRow(ui::View& row, ui::Label& label,
                                                   ui::View& toggle) {
  const double s = panelScale_;
  setCornerRadius(row, 12 * s);
  label.setFont(gfx::Font::system(9.8 * s));
  label.setTextColor(white(0.8));
  // The row's own frame must be set before this is called. At scale 1 a row of 124 by 31 puts the
  // 60 wide switch at x = 60, 4 from the right edge, and the label from 12 to 52, which leaves a
  // gap of 8 before the switch.
  const gfx::Rect b = row.bounds();
  const double w = 60 * s, h = 28 * s;
  toggle.setFrame(gfx::Rect{b.width() - 4 * s - w, (b.height() - h) / 2, w, h}.integral());
  label.setFrame({12 * s, 0, std::max(0.0, toggle.frame().minX() - 20 * s), b.height()});
}

void StreamSettingsViewController::layoutWeightedButtons(
    const std::vector<std::shared_ptr<ui::Button>>& buttons, const std::vector<double>& weights,
    double startX, double originY, double totalWidth, double height, double gap) {
  // If the two lists differ in length, the buttons beyond the shorter one keep their old frames.
  const size_t n = std::min(buttons.size(), weights.size());
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += std::max(0.0, weights[i]);
  // With nothing to place or no positive weight, the frames are left as they were, which also
  // avoids dividing by zero.
  if (n == 0 || !(sum > 0)) return;
  const double room = std::max(0.0, totalWidth - double(n - 1) * gap);
  double x = startX;
  for (size_t i = 0; i < n; ++i) {
    // Widths are rounded in design units, and the last button takes what is left so that the row
    // ends exactly at startX + totalWidth. Five equal bitrate buttons in 204 with gaps of 4 share
    // 188: the first four are round(37.6) = 38 wide, and the last, at 588, is 36.
    const double width =
        i + 1 < n ? std::round(room * weights[i] / sum) : std::max(0.0, startX + totalWidth - x);
    buttons[i]->setFrame(scaledRect(x, originY, width, height));
    x += width + gap;
  }
}

void StreamSettingsViewController::layoutContentPanel() {
  if (!dimmingView_) return;  // not built yet
  // Besides placing the views, this method decides from touchMode_, bitrateMode_ and
  // customBitrateExpanded_ which of them are visible. A change to one of these shows only after
  // this has run again.
  const double s = panelScale_;
  panelBackgroundView_->setFrame(contentView_->bounds());
  panelBackgroundView_->layer()->setCornerRadius(18 * s);

  titleLabel_->setFont(gfx::Font::system(20 * s, gfx::FontWeight::kSemibold));
  titleLabel_->setFrame(scaledRect(0, 19, 140, 28));

  // Must come before the exit button, which is placed from the close button's finished frame.
  layoutToolbarButton(*closeButton_, 84, 640, 16);
  exitStreamButton_->setFont(gfx::Font::system(12 * s));
  const double exitFitting = exitStreamButton_->sizeThatFits({0, 33 * s}).width;
  const double exitWidth = std::max(98 * s, exitFitting + 24 * s);
  // Starts from the close button's left edge, so the gap of 28 holds however wide that button's
  // title makes it. That edge is already in scaled points, which is why only the other numbers are
  // multiplied by s. At scale 1, with both buttons at their minimum widths, close starts at 556
  // and exit at 430.
  exitStreamButton_->setFrame(
      gfx::Rect{closeButton_->frame().minX() - 28 * s - exitWidth, 16 * s, exitWidth, 33 * s}
          .integral());
  setCornerRadius(*exitStreamButton_, 7 * s);

  topDividerView_->setFrame(scaledRect(16, 79, 608, 1));
  joystickTitleLabel_->setFrame(scaledRect(0, 59, 168, 22));
  mouseTitleLabel_->setFrame(scaledRect(258, 59, 108, 22));
  videoTitleLabel_->setFrame(scaledRect(420, 59, 186, 22));
  for (auto& label : {joystickTitleLabel_, mouseTitleLabel_, videoTitleLabel_}) {
    // The icon's size is fixed inside the attributed text, so a new scale means building that text
    // again, not just changing the font.
    configureSectionTitleLabel(*label, 15 * s);
  }
  joystickPreviewView_->setFrame(scaledRect(0, 89, 244, 136));
  joystickPreviewView_->layer()->setCornerRadius(0);
  shockButton_->setFrame(scaledRect(0, 261, 33, 33));
  keyboardToggleButton_->setFrame(scaledRect(43, 261, 82, 33));
  keyboardSelectButton_->setFrame(scaledRect(145, 261, 99, 33));
  for (auto& pill : {shockButton_, keyboardToggleButton_, keyboardSelectButton_}) {
    setCornerRadius(*pill, 9 * s);
  }
  pointerModeButton_->setFrame(scaledRect(258, 89, 60, 60));
  touchModeButton_->setFrame(scaledRect(330, 89, 60, 60));
  // The captions share their buttons' centres: 265 + 46 / 2 and 258 + 60 / 2 are both 288. Move a
  // button and its caption together.
  pointerModeLabel_->setFrame(scaledRect(265, 153, 46, 18));
  touchModeLabel_->setFrame(scaledRect(337, 153, 46, 18));
  for (auto& button : {pointerModeButton_, touchModeButton_}) setCornerRadius(*button, 15 * s);
  for (auto& label : {pointerModeLabel_, touchModeLabel_}) {
    label->setFont(gfx::Font::system(12 * s));
  }

  tabletModeRowView_->setFrame(scaledRect(258, 175, 124, 31));
  layoutSwitchRow(*tabletModeRowView_, *tabletModeTitleLabel_, *tabletModeSwitch_);
  touchVirtualMouseRowView_->setFrame(scaledRect(258, 209, 124, 31));
  layoutSwitchRow(*touchVirtualMouseRowView_, *touchVirtualMouseTitleLabel_,
                  *touchVirtualMouseSwitch_);
  // Overlaps the two switch rows on purpose: the end of this method hides either the rows or this
  // button, so they are not shown together.
  mouseHelpButton_->setFrame(scaledRect(258, 184, 124, 31));
  setCornerRadius(*mouseHelpButton_, 9 * s);

  for (auto& caption : {bitrateCaptionLabel_, frameCaptionLabel_, displayCaptionLabel_}) {
    caption->setFont(gfx::Font::system(8 * s));
  }
  bitrateCaptionLabel_->setFrame(scaledRect(420, 87, 72, 9));
  layoutWeightedButtons(bitrateButtons_, {1, 1, 1, 1, 1}, 420, 98, 204, 30, 4);

  // The part below the bitrate row starts here, 4 under the buttons that end at 128. When the card
  // is open it takes 132 to 172 and the start moves down to 176.
  double y = 132;
  // Both conditions are needed: the card stays closed when another bitrate mode is chosen, even if
  // it was left expanded.
  const bool cardShown = bitrateMode_ == StreamVideoQualityModeCustom && customBitrateExpanded_;
  customBitrateCardView_->setHidden(!cardShown);
  if (cardShown) {
    customBitrateCardView_->setFrame(scaledRect(420, 132, 204, 40));
    customBitrateCardView_->layer()->setCornerRadius(12 * s);
    // The track and thumb have lower limits so that they stay easy to see and grab on a small
    // panel. At scale 0.72 the track would be 7.2 and the thumb 14.4; they are drawn at 8 and 18
    // instead.
    customBitrateSlider_->setPreferredTrackHeight(std::max(8.0, 10 * s));
    // The slider's frame is only 18 units high, so touches slightly outside it are accepted too.
    customBitrateSlider_->setHitTestOutsets({16 * s, 20 * s, 16 * s, 20 * s});
    const gfx::Image thumb = circularSliderThumbImageWithDiameter(std::max(18.0, 20 * s));
    // The same image serves both states, so the thumb does not change its look while it is being
    // dragged.
    customBitrateSlider_->setThumbImage(thumb, ui::kControlStateNormal);
    customBitrateSlider_->setThumbImage(thumb, ui::kControlStateHighlighted);
    const double cardWidth = customBitrateCardView_->bounds().width();
    // Frames inside the card are scaled by hand because cardWidth is already in points;
    // scaledRect() would scale it a second time.
    customBitrateSlider_->setFrame(gfx::Rect{10 * s, 5 * s, cardWidth - 20 * s, 18 * s}.integral());
    customBitrateMinLabel_->setFont(gfx::Font::system(10 * s));
    customBitrateMaxLabel_->setFont(gfx::Font::system(10 * s));
    customBitrateValueLabel_->setFont(gfx::Font::system(10 * s, gfx::FontWeight::kSemibold));
    // Each caption gets about a third of the card. At scale 1 the card is 204 wide and t is 68, so
    // the value label spans 68 to 136, and the outer captions line up with the slider's ends at 10
    // and 194.
    const double t = std::floor(cardWidth / 3);
    const double labelY = customBitrateSlider_->frame().maxY() - 2 * s;
    customBitrateMinLabel_->setFrame(gfx::Rect{10 * s, labelY, t - 10 * s, 12 * s}.integral());
    customBitrateValueLabel_->setFrame(
        gfx::Rect{(cardWidth - t) / 2, labelY, t, 12 * s}.integral());
    customBitrateMaxLabel_->setFrame(
        gfx::Rect{cardWidth - t - 10 * s, labelY, t, 12 * s}.integral());
    y = 176;
  } else {
    customBitrateCardView_->setFrame({});
  }

  // With the card closed, the two groups run from 132 to 214. With it open they run from 176 to
  // 258, just above the function group at 261, so the column has no room for another row.
  frameCaptionLabel_->setFrame(scaledRect(420, y, 72, 9));
  layoutWeightedButtons(frameButtons_, {1, 1, 1, 1}, 420, y + 11, 204, 28, 4);
  displayCaptionLabel_->setFrame(scaledRect(420, y + 43, 90, 9));
  layoutWeightedButtons(displayButtons_, {1, 1}, 420, y + 54, 204, 28, 4);
  for (const auto* group : {&bitrateButtons_, &frameButtons_, &displayButtons_}) {
    for (auto& pill : *group) {
      setCornerRadius(*pill, 9 * s);
      pill->setFont(gfx::Font::system(10 * s));
    }
  }

  hotkeyContainerView_->setFrame(scaledRect(258, 261, 366, 45));
  hotkeyContainerView_->layer()->setCornerRadius(15 * s);
  functionTitleLabel_->setFont(gfx::Font::system(11 * s, gfx::FontWeight::kSemibold));
  const gfx::Size fit = functionTitleLabel_->sizeThatFits({36 * s, 16 * s});
  // The title's width is capped at 36 units so that a wide font cannot squeeze the function
  // buttons, which start after it.
  const double titleWidth = std::min(std::ceil(fit.width), 36 * s);
  const double titleHeight = std::max(14 * s, std::ceil(fit.height));
  const double containerWidth = hotkeyContainerView_->bounds().width();
  const double containerHeight = hotkeyContainerView_->bounds().height();
  functionTitleLabel_->setFrame(
      gfx::Rect{10 * s, (containerHeight - titleHeight) / 2, titleWidth, titleHeight}.integral());
  bottomDividerView_->setFrame(scaledRect(16, 297, 248, 1));

  const size_t n = functionButtons_.size();
  const double startX = std::max(10 * s, functionTitleLabel_->frame().maxX() + 8 * s);
  const double room = std::max(0.0, containerWidth - startX - 10 * s);
  // Splits what is left after the title evenly and rounds down, so the buttons cannot run past the
  // container. At scale 1 with a title 24 wide, startX is 42 and room is 366 - 42 - 10 = 314;
  // seven buttons with six gaps of 4 get floor(290 / 7) = 41 each. The guards on n keep an empty
  // list from underflowing the count or dividing by zero.
  const double buttonWidth =
      std::floor((room - 4 * s * double(n > 0 ? n - 1 : 0)) / double(n < 2 ? 1 : n));
  const double buttonHeight = 34 * s;
  double x = startX;
  for (auto& button : functionButtons_) {
    button->setFrame(
        gfx::Rect{x, (containerHeight - buttonHeight) / 2, buttonWidth, buttonHeight}.integral());
    setCornerRadius(*button, 6 * s);
    button->setFont(gfx::Font::system(4.6 * s));
    x += buttonWidth + 4 * s;
  }

  // The gesture help belongs to the pad mode and the two switches to the other modes. This keeps
  // the overlapping views from showing at the same time.
  const bool pointer = touchMode_ == StreamTouchModePad;
  tabletModeRowView_->setHidden(pointer);
  touchVirtualMouseRowView_->setHidden(pointer);
  mouseHelpButton_->setHidden(!pointer);
  for (auto& button : {pointerModeButton_, touchModeButton_, shockButton_}) {
    button->imageView()->setContentMode(ui::ContentMode::kScaleAspectFit);
  }
}

}  // namespace farview

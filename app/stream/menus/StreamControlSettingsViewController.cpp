/*
 * Builds and runs the in-stream control panel: mouse mode, pointer speed, key opacity, vibration
 * and an advanced section for the virtual mouse. Loading the view creates the controls, binds the
 * mouse flag to its two buttons and fills everything from the stored settings. From then on each
 * change takes one path: an action reads its control or tag, stores the value through
 * storeSetting(), and bubbles a named event with the new value. When the store refuses, the event
 * is not sent, an alert appears and loadSettings() refills all the controls.
 */
#include "stream/menus/StreamControlSettingsViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "stream/editor/PlanSaveFailureAlert.h"
#include "stream/settings/Settings.h"
#include "ui/controller/AlertController.h"

namespace farview {

namespace {

constexpr char kGestureGuide[] =
    "Touch mode:\n• Tap to left click\n• Long press and drag to hold left click\n"
    "• Two-finger tap for right click\n\nPointer mode:\n• One-finger drag moves the cursor\n"
    "• Two-finger slide scrolls\n• Long press starts drag\n• Two-finger tap for right click";

// Also makes the value labels beside the sliders, which start empty and get their text from
// loadSettings() and the slider actions.
std::shared_ptr<ui::Label> sectionLabel(const std::string& text) {
  auto label = std::make_shared<ui::Label>();
  label->setText(text);
  label->setFont(gfx::Font::system(14));
  label->setTextColor(gfx::Color::kWhite);
  return label;
}

// Rounds to one decimal for display only: 1.23 shows as "1.2x" while the unrounded multiplier is
// what gets stored.
std::string speedText(float multiplier) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1fx", multiplier);
  return buffer;
}

// Turns a fraction into a whole percentage: 0.5 gives "50%" and 0.125 gives "13%".
std::string percentText(float alpha) {
  // Halves round away from zero.
  return std::to_string(std::lround(double(alpha) * 100)) + "%";
}

}  // namespace

// Sets the normal and the selected look together, so that afterwards setSelected() alone switches
// a button between white and orange.
void configureStreamMenuModeButton(StreamMenuButton& button) {
  button.setBorderColor(gfx::Color::kWhite, ui::kControlStateNormal, true);
  button.setBorderColor(kSystemOrange, ui::kControlStateSelected, true);
  button.setBorderWidth(1, ui::kControlStateNormal, true);
  button.setBorderWidth(1, ui::kControlStateSelected, true);
  button.setTitleLabelFont(gfx::Font::system(14), ui::kControlStateNormal);
  button.setTitleLabelFont(gfx::Font::system(14), ui::kControlStateSelected);
  button.setTitleColor(gfx::Color::kWhite, ui::kControlStateNormal);
  button.setTitleColor(kSystemOrange, ui::kControlStateSelected);
}

std::shared_ptr<TopRoundedCornerView> makeStreamMenuCornerView() {
  auto corner = std::make_shared<TopRoundedCornerView>();
  corner->setBackgroundColor(gfx::Color::kLightGray.withAlpha(0.5));
  corner->setClipsToBounds(true);
  return corner;
}

// Loads the settings afresh, applies the change and tries to save it. True means the caller may
// announce the new value. This includes the case with no stored settings, where change is never
// called. False means the save was refused, the controls were refilled through showStored and the
// user was told.
bool storeStreamMenuSetting(ui::ViewController& panel, const std::function<void(Settings&)>& change,
                            const std::function<void(const Settings&)>& showStored) {
  std::shared_ptr<Settings> settings = Settings::getStoredSettings();
  if (!settings) return true;
  auto alert = storeSettingsChange(*settings, change);
  if (!alert) return true;
  // The controls already show the refused value, so they are refilled before the alert appears.
  showStored(*settings);
  // A slider refused at every step of a drag says so once.
  if (!panel.presentedViewController()) panel.present(alert, true);
  return false;
}

StreamControlSettingsViewController::StreamControlSettingsViewController() = default;

// Maps the slider's 0 to 1 onto 0.5 to 2.0 in a straight line, so the middle, 0.5, gives 1.25. Any
// change here needs the matching change in sliderValueForMouseSpeedMultiplier(), or the thumb will
// jump when settings are loaded.
float StreamControlSettingsViewController::mouseSpeedMultiplierForSliderValue(float value) {
  return 0.5f + 1.5f * value;
}

// The inverse mapping: 1.25 gives 0.5. The clamp holds the thumb at an end for a stored speed
// outside 0.5 to 2.0, so 3.0 gives 1.0.
float StreamControlSettingsViewController::sliderValueForMouseSpeedMultiplier(float multiplier) {
  return std::clamp((multiplier - 0.5f) / 1.5f, 0.0f, 1.0f);
}

// Created on first use, so it can be asked for before the view is loaded; buildUI() then adds that
// same object.
const std::shared_ptr<TopRoundedCornerView>& StreamControlSettingsViewController::cornerView() {
  if (!cornerView_) cornerView_ = makeStreamMenuCornerView();
  return cornerView_;
}

// The order matters. bindViewModel() uses buttons that buildUI() creates, and loadStoredSettings()
// needs both the controls and the binding to show the stored mode.
void StreamControlSettingsViewController::viewDidLoad() {
  AppViewController::viewDidLoad();
  buildUI();
  bindViewModel();
  loadStoredSettings();
}

// May be called before the view is loaded. Until bindViewModel() has run the flag is only
// remembered, because the two mode buttons may not exist yet.
void StreamControlSettingsViewController::setMouseFlag(int32_t flag) {
  // Like an observer that drops repeated values.
  if (bound_ && flag == mouseFlag_) return;
  mouseFlag_ = flag;
  if (!bound_) return;
  touchPadButton_->setSelected(flag == kMouseFlagTouchPad);
  touchScreenButton_->setSelected(flag == kMouseFlagTouchScreen);
}

// Shows a flag that was set before loading. From here on setMouseFlag() updates the buttons
// itself.
void StreamControlSettingsViewController::bindViewModel() {
  bound_ = true;
  touchPadButton_->setSelected(mouseFlag_ == kMouseFlagTouchPad);
  touchScreenButton_->setSelected(mouseFlag_ == kMouseFlagTouchScreen);
}

void StreamControlSettingsViewController::bubble(const std::string& name, base::Value userInfo) {
  bubbleEventWithName(name, userInfo);
}

// One action serves a whole group of buttons, and the tag tells it which was tapped.
// shared_from_this() requires the controller to be owned by a shared_ptr already, so this cannot
// be called from the constructor.
std::shared_ptr<StreamMenuButton> StreamControlSettingsViewController::makeAdvancedButton(
    const std::string& title, int64_t tag,
    void (StreamControlSettingsViewController::*action)(int64_t)) {
  auto button = std::make_shared<StreamMenuButton>();
  button->setTag(tag);
  button->layer()->setCornerRadius(8);
  button->setClipsToBounds(true);
  button->setTitle(title);
  // A long title shrinks to as little as 70% of its font size to fit the narrow three-button row.
  button->titleLabel()->setAdjustsFontSizeToFitWidth(true);
  button->titleLabel()->setMinimumScaleFactor(0.7);
  // The controller owns the button and the button keeps this closure, so a strong pointer here
  // would be a cycle that keeps both alive.
  std::weak_ptr<StreamControlSettingsViewController> weak =
      std::static_pointer_cast<StreamControlSettingsViewController>(shared_from_this());
  button->addAction(
      [weak, action, tag](ui::Control&, const ui::Event*) {
        if (auto self = weak.lock()) ((*self).*action)(tag);
      },
      ui::kControlEventTouchUpInside);
  configureStreamMenuModeButton(*button);
  return button;
}

// Holds the controller weakly for the same reason as makeAdvancedButton(). The action takes no
// argument and reads the new state from the switch itself.
std::shared_ptr<ui::Switch> StreamControlSettingsViewController::makeSettingsSwitch(
    void (StreamControlSettingsViewController::*action)()) {
  auto toggle = std::make_shared<ui::Switch>();
  toggle->setOnTintColor(kSystemOrange);
  std::weak_ptr<StreamControlSettingsViewController> weak =
      std::static_pointer_cast<StreamControlSettingsViewController>(shared_from_this());
  toggle->addAction(
      [weak, action](ui::Control&, const ui::Event*) {
        if (auto self = weak.lock()) ((*self).*action)();
      },
      ui::kControlEventValueChanged);
  return toggle;
}

// The label must be added before the switch: viewDidLayoutSubviews() finds them as subviews 0 and
// 1.
std::shared_ptr<ui::View> StreamControlSettingsViewController::makeSwitchRow(
    const std::string& title, const std::shared_ptr<ui::Switch>& toggle) {
  auto row = std::make_shared<ui::View>();
  auto label = sectionLabel(title);
  row->addSubview(label);
  row->addSubview(toggle);
  return row;
}

void StreamControlSettingsViewController::buildUI() {
  setDisableBackPanGesture(true);
  view()->setBackgroundColor(gfx::Color::kBlack);
  view()->addSubview(cornerView());
  view()->sendSubviewToBack(cornerView());

  ownedContainer_ = std::make_shared<ui::View>();
  container_ = ownedContainer_;
  view()->addSubview(ownedContainer_);
  auto self = std::static_pointer_cast<StreamControlSettingsViewController>(shared_from_this());
  std::weak_ptr<StreamControlSettingsViewController> weak = self;
  // Connects a tap to a member function without a tag, for the buttons that have an action of
  // their own. It holds the controller weakly, so a tap after the controller is gone does nothing.
  auto onTap = [weak](ui::Control& control, void (StreamControlSettingsViewController::*m)()) {
    control.addAction(
        [weak, m](ui::Control&, const ui::Event*) {
          if (auto strong = weak.lock()) ((*strong).*m)();
        },
        ui::kControlEventTouchUpInside);
  };

  // The fixed controls.
  touchPadButton_ = std::make_shared<StreamMenuButton>();
  touchPadButton_->setTitle("触控板模式");
  touchScreenButton_ = std::make_shared<StreamMenuButton>();
  touchScreenButton_->setTitle("触屏模式");
  for (auto& button : {touchPadButton_, touchScreenButton_}) {
    button->layer()->setCornerRadius(8);
    configureStreamMenuModeButton(*button);
    ownedContainer_->addSubview(button);
  }
  onTap(*touchPadButton_, &StreamControlSettingsViewController::touchPadAction);
  onTap(*touchScreenButton_, &StreamControlSettingsViewController::touchScreenAction);

  speedCaption_ = sectionLabel("鼠标速度");
  alphaCaption_ = sectionLabel("按键透明度");
  speedSlider_ = std::make_shared<ui::Slider>();
  alphaSlider_ = std::make_shared<ui::Slider>();
  speedLabel_ = sectionLabel("");
  alphaLabel_ = sectionLabel("");
  for (auto& slider : {speedSlider_, alphaSlider_}) {
    slider->setMinimumTrackTintColor(kSystemOrange);
  }
  speedSlider_->addAction(
      [weak](ui::Control&, const ui::Event*) {
        if (auto strong = weak.lock()) strong->speedChangeAction();
      },
      ui::kControlEventValueChanged);
  alphaSlider_->addAction(
      [weak](ui::Control&, const ui::Event*) {
        if (auto strong = weak.lock()) strong->alphaChangeAction();
      },
      ui::kControlEventValueChanged);
  // The list names its element type because labels, sliders and views are mixed, and a plain
  // braced list could not settle on one type.
  for (auto& view : std::initializer_list<std::shared_ptr<ui::View>>{
           speedCaption_, speedSlider_, speedLabel_, alphaCaption_, alphaSlider_, alphaLabel_}) {
    ownedContainer_->addSubview(view);
  }
  vibranceButton_ = makeSettingsSwitch(&StreamControlSettingsViewController::vibranceSwichAction);
  vibranceRow_ = makeSwitchRow("震动反馈", vibranceButton_);
  ownedContainer_->addSubview(vibranceRow_);
  helpButton_ = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
  helpButton_->setTitle("手势说明");
  helpButton_->setTitleColor(kSystemOrange);
  helpButton_->setFont(gfx::Font::system(14));
  onTap(*helpButton_, &StreamControlSettingsViewController::gestureHelpAction);
  ownedContainer_->addSubview(helpButton_);

  // The advanced section.
  moveModeLabel_ = sectionLabel("区域鼠标模式");
  areaLabel_ = sectionLabel("控制区域");
  // The tag is stored unchanged as the virtual mouse move mode, so 0, 1 and 2 must agree with the
  // constants that updateVirtualMouseModeButtons() compares against.
  followMoveButton_ = makeAdvancedButton(
      "跟随移动", 0, &StreamControlSettingsViewController::virtualMouseModeAction);
  leftButtonDragButton_ = makeAdvancedButton(
      "左键拖拽", 1, &StreamControlSettingsViewController::virtualMouseModeAction);
  rightButtonDragButton_ = makeAdvancedButton(
      "右键拖拽", 2, &StreamControlSettingsViewController::virtualMouseModeAction);
  // These tags are stored as the control area and must likewise match the constants in
  // updateVirtualControlAreaButtons().
  fullscreenAreaButton_ =
      makeAdvancedButton("全屏", 0, &StreamControlSettingsViewController::virtualControlAreaAction);
  rightHalfAreaButton_ = makeAdvancedButton(
      "右半屏", 1, &StreamControlSettingsViewController::virtualControlAreaAction);
  autoHideSwitch_ = makeSettingsSwitch(&StreamControlSettingsViewController::autoHideSwitchAction);
  disableGameClickSwitch_ =
      makeSettingsSwitch(&StreamControlSettingsViewController::disableGameClickSwitchAction);
  disableZoomSwitch_ =
      makeSettingsSwitch(&StreamControlSettingsViewController::disableZoomSwitchAction);
  autoHideRow_ = makeSwitchRow("自动隐藏虚拟按键", autoHideSwitch_);
  disableGameClickRow_ = makeSwitchRow("禁用游戏点击", disableGameClickSwitch_);
  disableZoomRow_ = makeSwitchRow("禁用缩放", disableZoomSwitch_);
  for (auto& view : std::initializer_list<std::shared_ptr<ui::View>>{
           moveModeLabel_, followMoveButton_, leftButtonDragButton_, rightButtonDragButton_,
           areaLabel_, fullscreenAreaButton_, rightHalfAreaButton_, autoHideRow_,
           disableGameClickRow_, disableZoomRow_}) {
    ownedContainer_->addSubview(view);
  }
}

void StreamControlSettingsViewController::viewDidLayoutSubviews() {
  AppViewController::viewDidLayoutSubviews();
  // Layout can run before buildUI() has made the controls, and everything below uses them.
  if (!ownedContainer_) return;
  const gfx::Rect bounds = view()->bounds();
  cornerView()->setFrame(bounds);
  const double width = bounds.width();
  // The examples below take a view 388 wide, which leaves inner = 324 between the side margins.
  const double side = 32, inner = width - 2 * side;
  // Sets the label at the left edge and the switch at the right edge, each centred in the row's
  // height. Both frames are relative to the row, which already stands at the side margin.
  auto row = [&](ui::View& rowView, double y, double height) {
    rowView.setFrame({side, y, inner, height});
    auto& label = *rowView.subviews()[0];
    auto& toggle = *rowView.subviews()[1];
    gfx::Size switchSize = toggle.sizeThatFits({});
    toggle.setFrame({inner - switchSize.width, (height - switchSize.height) / 2, switchSize.width,
                     switchSize.height});
    gfx::Size labelSize = label.sizeThatFits({});
    label.setFrame({0, (height - labelSize.height) / 2, labelSize.width, labelSize.height});
  };
  // Shares the inner width equally among the buttons with gaps of 12. With inner = 324, three
  // buttons get (324 - 24) / 3 = 100 each and start at 32, 144 and 256, so the last ends at 356,
  // on the right margin. The list must not be empty, since its size is the divisor.
  auto stack = [&](const std::vector<std::shared_ptr<StreamMenuButton>>& buttons, double y,
                   double height) {
    const double gap = 12;
    const double each = (inner - gap * double(buttons.size() - 1)) / double(buttons.size());
    for (size_t i = 0; i < buttons.size(); ++i) {
      buttons[i]->setFrame({side + double(i) * (each + gap), y, each, height});
    }
  };
  // The slider takes what the caption and the value leave, with a gap of 6 on both sides. In a
  // view 388 wide it starts at 128 and is 324 - 96 - 54 = 174 wide, ending at 302, and the value
  // starts at 308.
  auto sliderRow = [&](ui::Label& caption, ui::Slider& slider, ui::Label& value, double y) {
    caption.setFrame({side, y, 90, 31});
    value.setFrame({width - side - 48, y, 48, 31});
    slider.setFrame({side + 96, y, inner - 96 - 54, 31});
  };

  // The fixed part.
  helpButton_->setFrame({width - side - 90, 12, 90, 28});
  stack({touchPadButton_, touchScreenButton_}, 48, 32);
  sliderRow(*speedCaption_, *speedSlider_, *speedLabel_, 96);
  sliderRow(*alphaCaption_, *alphaSlider_, *alphaLabel_, 139);
  row(*vibranceRow_, 182, 31);
  // The advanced section below the vibration switch.
  double y = vibranceRow_->frame().maxY() + 44;
  moveModeLabel_->setFrame({side, y, inner, 17});
  y += 17 + 12;
  stack({followMoveButton_, leftButtonDragButton_, rightButtonDragButton_}, y, 27);
  y += 27 + 28;
  areaLabel_->setFrame({side, y, inner, 17});
  y += 17 + 12;
  stack({fullscreenAreaButton_, rightHalfAreaButton_}, y, 27);
  y += 27 + 28;
  row(*autoHideRow_, y, 31);
  y += 31 + 20;
  row(*disableGameClickRow_, y, 31);
  y += 31 + 20;
  row(*disableZoomRow_, y, 31);
  const double containerHeight = disableZoomRow_->frame().maxY() + 40;
  // The container is as tall as its content, 598 with these sizes, and rests on the bottom edge:
  // in a view 844 high it starts at 246. In a view shorter than the content it starts at 0, so the
  // first controls stay in view and the last ones run past the bottom.
  ownedContainer_->setFrame(
      {0, std::max(0.0, bounds.height() - containerHeight), width, containerHeight});
}

// A refusal reloads every control, not just the one that was changed, so the panel goes back to
// one consistent set of values.
bool StreamControlSettingsViewController::storeSetting(
    const std::function<void(Settings&)>& change) {
  return storeStreamMenuSetting(*this, change, [this](const Settings& s) { loadSettings(s); });
}

void StreamControlSettingsViewController::touchPadAction() {
  // The button lights up before the save is tried. If the save is refused, loadSettings() sets the
  // flag again from the settings.
  setMouseFlag(kMouseFlagTouchPad);
  if (!storeSetting([&](Settings& s) { s.setAbsoluteTouchMode(false); })) return;
  bubble("kStreamSettingsMouseModeNotification", {{"type", "kStreamSettingsMouseModePad"}});
}

void StreamControlSettingsViewController::touchScreenAction() {
  setMouseFlag(kMouseFlagTouchScreen);
  // Touch screen mode is stored as absolute touch, and loadSettings() uses the same flag to choose
  // the button to light.
  if (!storeSetting([&](Settings& s) { s.setAbsoluteTouchMode(true); })) return;
  bubble("kStreamSettingsMouseModeNotification", {{"type", "kStreamSettingsMouseModeTouch"}});
}

void StreamControlSettingsViewController::speedChangeAction() {
  const float multiplier = mouseSpeedMultiplierForSliderValue(speedSlider_->value());
  // The label follows the thumb at once; after a refused save loadSettings() puts back both the
  // thumb and the text.
  speedLabel_->setText(speedText(multiplier));
  // One slider drives three settings: the general multiplier and the sensitivity of each axis are
  // kept equal.
  if (!storeSetting([&](Settings& s) {
        s.setMouseSpeedMultiplier(multiplier);
        s.setMouseXSensitivity(multiplier);
        s.setMouseYSensitivity(multiplier);
      })) {
    return;
  }
  bubble("kStreamSettingsMouseSpeedNotification", {{"multiplier", multiplier}});
}

void StreamControlSettingsViewController::alphaChangeAction() {
  const float alpha = alphaSlider_->value();
  alphaLabel_->setText(percentText(alpha));
  if (!storeSetting([&](Settings& s) { s.setGameButtonAlpha(alpha); })) return;
  // Despite its key, "percent" carries the slider's fraction: a slider at 0.5 sends 0.5 while the
  // label reads "50%".
  bubble("kStreamSettingsGameButtonAlphaNotification", {{"percent", alpha}});
}

void StreamControlSettingsViewController::vibranceSwichAction() {
  // Read before storing, because a refused save refills the switch; the same holds for the other
  // switch actions.
  const bool on = vibranceButton_->isOn();
  if (!storeSetting([&](Settings& s) { s.setImpactFeedbackEnabled(on); })) return;
  bubble("kStreamSettingsImpactFeedbackNotification", {{"isOn", on}});
}

void StreamControlSettingsViewController::virtualMouseModeAction(int64_t tag) {
  // Here the buttons change only after the save has succeeded, so a refused choice never lights
  // up.
  if (!storeSetting([&](Settings& s) { s.setVirtualMouseMoveMode(tag); })) return;
  updateVirtualMouseModeButtons(tag);
  bubble("kStreamSettingsVirtualMouseModeNotification", {{"mode", tag}});
}

void StreamControlSettingsViewController::virtualControlAreaAction(int64_t tag) {
  // Same order as for the move mode: store, light the button, then announce.
  if (!storeSetting([&](Settings& s) { s.setVirtualMouseControlArea(tag); })) return;
  updateVirtualControlAreaButtons(tag);
  bubble("kStreamSettingsVirtualControlAreaNotification", {{"area", tag}});
}

void StreamControlSettingsViewController::autoHideSwitchAction() {
  const bool on = autoHideSwitch_->isOn();
  if (!storeSetting([&](Settings& s) { s.setAutoHideVirtualKeys(on); })) return;
  bubble("kStreamSettingsAutoHideVirtualKeysNotification", {{"isOn", on}});
}

void StreamControlSettingsViewController::disableGameClickSwitchAction() {
  const bool on = disableGameClickSwitch_->isOn();
  if (!storeSetting([&](Settings& s) { s.setDisableGameClick(on); })) return;
  bubble("kStreamSettingsDisableGameClickNotification", {{"isOn", on}});
}

void StreamControlSettingsViewController::disableZoomSwitchAction() {
  const bool on = disableZoomSwitch_->isOn();
  if (!storeSetting([&](Settings& s) { s.setDisableZoom(on); })) return;
  bubble("kStreamSettingsDisableZoomNotification", {{"isOn", on}});
}

void StreamControlSettingsViewController::gestureHelpAction() {
  auto alert = std::make_shared<ui::AlertController>("Gesture Guide", kGestureGuide,
                                                     ui::AlertControllerStyle::kAlert);
  alert->addAction(std::make_shared<ui::AlertAction>("OK", ui::AlertActionStyle::kCancel));
  present(alert, true);
}

// Lights the one button that matches, which also clears the former choice. A stored mode that
// matches none of the three leaves all of them unlit.
void StreamControlSettingsViewController::updateVirtualMouseModeButtons(int64_t mode) {
  followMoveButton_->setSelected(mode == VirtualMouseMoveModeFollow);
  leftButtonDragButton_->setSelected(mode == VirtualMouseMoveModeLeftDrag);
  rightButtonDragButton_->setSelected(mode == VirtualMouseMoveModeRightDrag);
}

void StreamControlSettingsViewController::updateVirtualControlAreaButtons(int64_t area) {
  fullscreenAreaButton_->setSelected(area == VirtualControlAreaFullScreen);
  rightHalfAreaButton_->setSelected(area == VirtualControlAreaRightHalf);
}

// With nothing stored, the panel shows the values of a default Settings object and does not save
// them.
void StreamControlSettingsViewController::loadStoredSettings() {
  std::shared_ptr<Settings> settings = Settings::getStoredSettings();
  loadSettings(settings ? *settings : Settings());
}

// Serves both the first load and the return after a refused save, so every new control that shows
// a setting must be filled here too.
void StreamControlSettingsViewController::loadSettings(const Settings& settings) {
  setMouseFlag(settings.absoluteTouchMode() ? kMouseFlagTouchScreen : kMouseFlagTouchPad);
  speedSlider_->setValue(sliderValueForMouseSpeedMultiplier(settings.mouseSpeedMultiplier()));
  alphaSlider_->setValue(settings.gameButtonAlpha());
  vibranceButton_->setOn(settings.impactFeedbackEnabled());
  updateVirtualMouseModeButtons(settings.virtualMouseMoveMode());
  updateVirtualControlAreaButtons(settings.virtualMouseControlArea());
  autoHideSwitch_->setOn(settings.autoHideVirtualKeys());
  disableGameClickSwitch_->setOn(settings.disableGameClick());
  disableZoomSwitch_->setOn(settings.disableZoom());
  // The text comes from the stored speed and not from the clamped slider: a stored 3.0 shows
  // "3.0x" with the thumb at its right end.
  speedLabel_->setText(speedText(settings.mouseSpeedMultiplier()));
  alphaLabel_->setText(percentText(settings.gameButtonAlpha()));
}

}  // namespace farview

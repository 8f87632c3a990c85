/*
 * Builds a screen from a still picture and two transparent buttons, and acts as the delegate of
 * the settings overlay that one of them opens. Choices made in the overlay arrive as delegate
 * messages; those that carry a setting update a member and then call persistSettings, which writes
 * the whole set of held values to the stored settings. Keyboard visibility is held in memory
 * alone. loadView must run before the first layout pass, which dereferences the views it creates.
 */
#include "shell/selftest/StreamVisualSelfTestHostViewController.h"

#include "gfx/Color.h"
#include "kit/Images.h"
#include "stream/menus/StreamSettingsViewController.h"
#include "ui/view/Screen.h"

namespace farview {

void StreamVisualSelfTestHostViewController::loadView() {
  auto root = std::make_shared<ui::View>(ui::Screen::mainScreen()->bounds());
  root->setBackgroundColor(gfx::Color::kBlack);
  root->setAccessibilityIdentifier("stream.visual.host");

  backgroundImageView_ =
      std::make_shared<ui::ImageView>(kit::dy_imgWithName(kBackgroundImageName, ""));
  backgroundImageView_->setContentMode(ui::ContentMode::kScaleToFill);
  root->addSubview(backgroundImageView_);

  // shared_from_this needs the host to be owned by a shared_ptr already, so loadView can't run
  // from a constructor or on a stack object. The actions hold a weak pointer because the host owns
  // the buttons: a strong one would form a cycle and keep both alive.
  std::weak_ptr<StreamVisualSelfTestHostViewController> weak =
      std::static_pointer_cast<StreamVisualSelfTestHostViewController>(shared_from_this());
  auto hotspot = [&](const char* identifier, void (StreamVisualSelfTestHostViewController::*tap)()) {
    auto button = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
    button->setBackgroundColor(gfx::Color::kClear);
    button->setAccessibilityIdentifier(identifier);
    button->addAction(
        [weak, tap](ui::Control&, const ui::Event*) {
          if (auto self = weak.lock()) ((*self).*tap)();
        },
        ui::kControlEventTouchUpInside);
    // Added after the picture, so the clear buttons lie above it and receive the taps.
    root->addSubview(button);
    return button;
  };
  keyboardHotspotButton_ =
      hotspot("stream.quick.keyboard", &StreamVisualSelfTestHostViewController::keyboardHotspotTapped);
  settingsHotspotButton_ =
      hotspot("stream.quick.settings", &StreamVisualSelfTestHostViewController::settingsHotspotTapped);
  setView(root);
}

void StreamVisualSelfTestHostViewController::viewDidLoad() {
  SelfTestHostViewController::viewDidLoad();
  persistSettings();
}

void StreamVisualSelfTestHostViewController::viewDidLayoutSubviews() {
  SelfTestHostViewController::viewDidLayoutSubviews();
  std::shared_ptr<ui::View> root = view();
  backgroundImageView_->setFrame(root->bounds());
  const gfx::EdgeInsets insets = root->safeAreaInsets();
  // Offsets count from the safe area, and the second button hangs off the first. With insets of
  // left 44 and top 0, the keyboard spot starts at x 79, y 25 and ends at x 118, so the settings
  // spot starts at x 134.
  const gfx::Rect keyboard{insets.left + 35, insets.top + 25, 39, 25};
  keyboardHotspotButton_->setFrame(keyboard);
  settingsHotspotButton_->setFrame({keyboard.maxX() + 16, keyboard.minY(), 34, 25});
}

void StreamVisualSelfTestHostViewController::keyboardHotspotTapped() {
  // Flips the same flag the overlay reads and sets through the delegate, so both routes stay in
  // step.
  setVirtualKeyboardVisible(!virtualKeyboardVisible_);
}

void StreamVisualSelfTestHostViewController::settingsHotspotTapped() {
  if (presentedViewController()) return;
  auto overlay = std::make_shared<StreamSettingsViewController>();
  // The aliasing constructor shares ownership with the host while pointing at its
  // StreamSettingsDelegate base.
  overlay->setDelegate(std::shared_ptr<StreamSettingsDelegate>(
      std::static_pointer_cast<StreamVisualSelfTestHostViewController>(shared_from_this()), this));
  present(overlay, false);
}

void StreamVisualSelfTestHostViewController::persistSettings() {
  // Starts from the stored object, so settings not assigned below keep their values; a new one is
  // made only when none is stored.
  std::shared_ptr<Settings> settings = Settings::getStoredSettings();
  if (!settings) settings = std::make_shared<Settings>();
  settings->setTouchMode(touchMode_);
  settings->setDisplayMode(displayMode_);
  settings->setVideoQualityMode(videoQualityMode_);
  settings->setCustomBitrateMbps(Settings::clampedCustomBitrateMbps(customBitrateMbps_));
  settings->setFramerate(frameRateValue_);
  settings->setBitrate(bitrateValue_);
  settings->setImpactFeedbackEnabled(impactFeedbackEnabled_);
  settings->setTouchVirtualMouseEnabled(touchVirtualMouseEnabled_);
  // No message changes this member, so its initial value is written on each save.
  settings->setMouseInputType(mouseInputType_);
  settings->storeSettings();
}

// Keep this list in step with the overrides: a message handled by the class but not listed here is
// reported as unsupported. The keyboard layout message is listed although its handler does
// nothing.
bool StreamVisualSelfTestHostViewController::implements(Message message) const {
  switch (message) {
    case Message::kBitrateAsAuto:
    case Message::kBitrateAs2M:
    case Message::kBitrateAs8M:
    case Message::kBitrateAs20M:
    case Message::kBitrateAsCustomMbps:
    case Message::kBitrateAs5M:
    case Message::kBitrateAs10M:
    case Message::kDisplayModeStretch:
    case Message::kDisplayModeNormal:
    case Message::kFramesAsAutoFPS:
    case Message::kFramesAs30FPS:
    case Message::kFramesAs60FPS:
    case Message::kFramesAs120FPS:
    case Message::kMouseModePad:
    case Message::kMouseModeTouch:
    case Message::kMouseModeNativeTouch:
    case Message::kTouchVirtualMouseEnabledChanged:
    case Message::kImpactFeedback:
    case Message::kCurrentStreamMetrics:
    case Message::kIsVirtualKeyboardVisible:
    case Message::kSetVirtualKeyboardVisible:
    case Message::kSelectVirtualKeyboardLayout:
    case Message::kExitStreamRequested:
      return true;
    default:
      return false;
  }
}

// Sets mode and rate together before the single save, so the stored pair always matches. Fixed
// presets leave the custom rate alone: from the initial state, bitrateAs8M stores rate 8 and keeps
// custom 5.
void StreamVisualSelfTestHostViewController::setBitrate(int64_t qualityMode, int64_t mbps) {
  videoQualityMode_ = qualityMode;
  bitrateValue_ = mbps;
  persistSettings();
}

void StreamVisualSelfTestHostViewController::bitrateAsAuto() {
  setBitrate(StreamVideoQualityModeAutomatic, 0);
}
void StreamVisualSelfTestHostViewController::bitrateAs2M() {
  setBitrate(StreamVideoQualityMode2Mbps, 2);
}
void StreamVisualSelfTestHostViewController::bitrateAs8M() {
  setBitrate(StreamVideoQualityMode8Mbps, 8);
}
void StreamVisualSelfTestHostViewController::bitrateAs20M() {
  setBitrate(StreamVideoQualityMode20Mbps, 20);
}

void StreamVisualSelfTestHostViewController::bitrateAsCustomMbps(int64_t mbps) {
  // Clamped and held before setBitrate, whose save also writes the custom rate. The 5M and 10M
  // messages come through here too, so they select custom mode and replace the earlier custom
  // rate.
  customBitrateMbps_ = Settings::clampedCustomBitrateMbps(mbps);
  setBitrate(StreamVideoQualityModeCustom, customBitrateMbps_);
}

void StreamVisualSelfTestHostViewController::displayModeStretch() {
  displayMode_ = StreamDisplayModeStretch;
  persistSettings();
}
void StreamVisualSelfTestHostViewController::displayModeNormal() {
  displayMode_ = StreamDisplayModeNormal;
  persistSettings();
}

// Automatic frame rate arrives as 0 and is stored as such.
void StreamVisualSelfTestHostViewController::setFrameRate(int64_t framesPerSecond) {
  frameRateValue_ = framesPerSecond;
  persistSettings();
}

void StreamVisualSelfTestHostViewController::setTouchMode(int64_t mode) {
  touchMode_ = mode;
  persistSettings();
}

void StreamVisualSelfTestHostViewController::touchVirtualMouseEnabledChanged(bool enabled) {
  touchVirtualMouseEnabled_ = enabled;
  persistSettings();
}

void StreamVisualSelfTestHostViewController::impactFeedback(bool enabled) {
  impactFeedbackEnabled_ = enabled;
  persistSettings();
}

base::Value StreamVisualSelfTestHostViewController::currentStreamMetrics() {
  return base::Value{{"status", "直连"}, {"fps", 19}, {"delay", 5}, {"speed", 814}, {"loss", 0}};
}

void StreamVisualSelfTestHostViewController::exitStreamRequested() {
  if (presentedViewController()) dismiss(false);
}

}  // namespace farview

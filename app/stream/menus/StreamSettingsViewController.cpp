/*
 * Runs the settings overlay shown over a stream. Stored settings are copied into plain fields,
 * syncVisualState() paints the controls from those fields, and most taps change a field, tell the
 * delegate or the transport, and then paint again. Settings are read here but not saved; the
 * delegate is told of the choice instead, and as its messages are optional, each call is preceded
 * by a check. The screen index and the privacy flag live in the shared session object, so they
 * outlast the overlay. A repeating timer refreshes the metrics bar from just before the view
 * appears until it has gone.
 */
#include "stream/menus/StreamSettingsViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "stream/menus/StreamPathIcons.h"
#include "stream/menus/StreamSettingsAssetImage.h"
#include "stream/session/TransportLibrary.h"
#include "stream/settings/Settings.h"
#include "ui/controller/AlertController.h"
#include "ui/event/Press.h"
#include "ui/event/PressesEvent.h"

namespace farview {

namespace {

using Message = StreamSettingsDelegate::Message;

const gfx::Color kDelayGood = gfx::Color::fromRGBA(0.19, 0.75, 0.50);
const gfx::Color kDelayFair = gfx::Color::fromRGBA(0.96, 0.71, 0.22);
const gfx::Color kDelayPoor = gfx::Color::fromRGBA(1.00, 0.29, 0.20);

constexpr char kGestureHelp[] =
    "指针模式：\n• 单指滑动移动鼠标\n• 单指点击左键\n• 双指点击右键\n• 双指上下滑动滚轮\n"
    "• 长按后拖动为拖拽\n• 三指长按 1 秒显示键盘";

// A finite number from a metrics entry; anything else counts as missing.
std::optional<double> metricNumber(const base::Value& metrics, const char* key) {
  // Callers may pass an empty value when the delegate supplies no metrics, so the type is checked
  // before the lookup.
  if (!metrics.is_object()) return std::nullopt;
  auto it = metrics.find(key);
  if (it == metrics.end() || !it->is_number()) return std::nullopt;
  double value = it->get<double>();
  // Infinity and NaN are dropped here because the conversions further on cannot take them:
  // std::clamp hands a NaN straight through, and casting it to an integer is undefined.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// A whole number as an integer entry reads it: truncated, and kept within 64 bits.
int64_t truncatedInteger(double value) {
  // Slightly below 2^63, about 9.22e18. Casting a double outside the integer's range is undefined,
  // so the clamp has to come first. 59.94 becomes 59 and -3.7 becomes -3.
  constexpr double kLimit = 9.2e18;
  return static_cast<int64_t>(std::clamp(value, -kLimit, kLimit));
}

// The pattern must hold exactly one %lld. A 64-bit number takes at most 20 characters, which
// leaves plenty of the buffer for the unit, and snprintf cuts off anything longer.
std::string format(const char* pattern, long long value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}

}  // namespace

StreamSettingsViewController::StreamSettingsViewController()
    : customBitrateMbps_(Settings::defaultCustomBitrateMbps()) {
  // Presenting over the full screen leaves the views underneath in place, so the stream stays
  // visible behind the overlay.
  setModalPresentationStyle(ui::ModalPresentationStyle::kOverFullScreen);
  setModalTransitionStyle(ui::ModalTransitionStyle::kCrossDissolve);
}

StreamSettingsViewController::~StreamSettingsViewController() {
  // Covers a controller that is destroyed without having gone through viewDidDisappear().
  if (metricsTimer_) metricsTimer_->invalidate();
}

// True only when there is a delegate and it implements the message, which is what lets callers use
// delegate() without a null check of their own right after it.
bool StreamSettingsViewController::delegateImplements(Message message) const {
  auto d = delegate();
  return d && d->implements(message);
}

// Saves what viewDidLoad() reads back, so a newly opened overlay starts from the same screen and
// privacy state. Without a session the values last only as long as this controller.
void StreamSettingsViewController::writeSessionState() {
  if (!session_) return;
  session_->privacyScreenEnabled = privacyScreenEnabled_;
  session_->currentScreenIndex = currentScreenIndex_;
}

// ---- life cycle

void StreamSettingsViewController::viewDidLoad() {
  AppViewController::viewDidLoad();
  view()->setAccessibilityIdentifier("stream.settings.page");
  currentScreenIndex_ = session_ ? session_->currentScreenIndex : 1;
  privacyScreenEnabled_ = session_ ? session_->privacyScreenEnabled : false;
  mouseInputType_ = 1;
  // The controls have to exist before refreshState(), which otherwise fills the fields and returns
  // before painting.
  buildUI();
  refreshState();
}

void StreamSettingsViewController::viewWillAppear(bool animated) {
  AppViewController::viewWillAppear(animated);
  // Reads the stored record again on each appearance, so changes made while the overlay was away
  // are picked up and an unfinished bitrate drag is dropped.
  refreshState();
  startMetricsUpdates();
}

void StreamSettingsViewController::viewDidAppear(bool animated) {
  AppViewController::viewDidAppear(animated);
  // The current keyboard owner has to be noted before this controller takes over on the next line.
  // It is held weakly, so it may be gone by the time the overlay closes.
  if (auto window = view()->window()) keyboardOwner_ = window->firstResponder();
  becomeFirstResponder();
}

void StreamSettingsViewController::viewWillDisappear(bool animated) {
  AppViewController::viewWillDisappear(animated);
  // If something else has become first responder meanwhile, it keeps the keyboard and nothing is
  // handed back.
  if (!isFirstResponder()) return;
  resignFirstResponder();
  if (auto owner = keyboardOwner_.lock()) owner->becomeFirstResponder();
}

// Closes the overlay on Escape, which arrives here because viewDidAppear() made this controller
// first responder. Presses without a key are skipped, and the return keeps one batch from closing
// twice.
void StreamSettingsViewController::pressesBegan(const ui::Presses& presses,
                                                const ui::PressesEvent&) {
  for (const auto& press : presses) {
    if (press->key() && press->key()->keyCode() == ui::hid::kKeyboardEscape) {
      closeTapped();
      return;
    }
  }
}

void StreamSettingsViewController::viewDidDisappear(bool animated) {
  AppViewController::viewDidDisappear(animated);
  stopMetricsUpdates();
}

void StreamSettingsViewController::viewDidLayoutSubviews() {
  AppViewController::viewDidLayoutSubviews();
  layoutOverlay();
}

// Walks from the touched view up through its parents and refuses the touch if one of them is a
// toggle. The toggle then handles its own tap, and no recogniser acts on the same touch a second
// time.
bool StreamSettingsViewController::gestureRecognizerShouldReceiveTouch(
    ui::GestureRecognizer& recognizer, const ui::Touch& touch) {
  for (auto view = touch.view(); view; view = view->superview()) {
    if (dynamic_cast<StreamSettingsToggleControl*>(view.get())) return false;
  }
  return true;
}

// ---- state

void StreamSettingsViewController::refreshState() {
  // Null when there is no stored record; the overlay then shows the defaults.
  std::shared_ptr<Settings> settings = Settings::getStoredSettings();
  if (!settings) settings = std::make_shared<Settings>();
  takeSettings(*settings);
  customBitrateExpanded_ = false;
  // The delegate knows whether the keyboard is really up. Without the message the last known value
  // stays.
  if (delegateImplements(Message::kIsVirtualKeyboardVisible)) {
    virtualKeyboardVisible_ = delegate()->isVirtualKeyboardVisible();
  }
  if (!dimmingView_) return;  // not built yet
  tabletModeSwitch_->setOn(touchMode_ == StreamTouchModeNativeTouch);
  touchVirtualMouseSwitch_->setOn(touchVirtualMouseEnabled_);
  syncVisualState();
  updateMetrics();
}

// Copies a record into the fields, clamping the custom bitrate and normalising the frame rate so
// that it can match a button's tag. Any drag in progress is forgotten, so the new record is what
// gets shown.
void StreamSettingsViewController::takeSettings(const Settings& settings) {
  touchMode_ = settings.touchMode();
  displayMode_ = settings.displayMode();
  bitrateMode_ = settings.videoQualityMode();
  // A missing bitrate becomes 0, the same value applyBitrateMode() uses for automatic.
  bitrateValue_ = settings.bitrate().value_or(0);
  customBitrateMbps_ = Settings::clampedCustomBitrateMbps(settings.customBitrateMbps());
  frameRateValue_ = Settings::normalizeFrameRateValue(settings.framerate().value_or(0));
  hasPendingCustomBitrate_ = false;
  pendingCustomBitrateMbps_ = 0;
  impactFeedbackEnabled_ = settings.impactFeedbackEnabled();
  touchVirtualMouseEnabled_ = settings.touchVirtualMouseEnabled();
  mouseInputType_ = settings.mouseInputType();
}

// Shows a given record without reading storage. Unlike refreshState() it leaves the bitrate
// slider's expanded state, the keyboard flag and the metrics alone.
void StreamSettingsViewController::showSettings(const Settings& settings) {
  takeSettings(settings);
  syncVisualState();
}

// Paints the controls from the fields and reports nothing, so it can be called after any change,
// and as often as needed.
void StreamSettingsViewController::syncVisualState() {
  if (!dimmingView_) return;  // not built yet
  applyPillStyle(*shockButton_, impactFeedbackEnabled_);
  applyPillStyle(*keyboardToggleButton_, virtualKeyboardVisible_);
  applyPillStyle(*keyboardSelectButton_, false);
  // Dimmed but still tappable while the keyboard is hidden.
  keyboardSelectButton_->setAlpha(virtualKeyboardVisible_ ? 1.0 : 0.45);

  // Two buttons cover three touch modes: everything except pad lights the touch button, and the
  // tablet switch below tells native touch from plain touch.
  const bool pointer = touchMode_ == StreamTouchModePad;
  applyModeStyle(*pointerModeButton_, *pointerModeLabel_, pointer);
  applyModeStyle(*touchModeButton_, *touchModeLabel_, !pointer);
  applyPillStyle(*mouseHelpButton_, false);

  // Matched to bitrateButtons_ by position, so the buttons must be built in this order and there
  // must be no more than five of them.
  const int64_t bitrateModes[] = {StreamVideoQualityModeAutomatic, StreamVideoQualityMode2Mbps,
                                  StreamVideoQualityMode8Mbps, StreamVideoQualityMode20Mbps,
                                  StreamVideoQualityModeCustom};
  for (size_t i = 0; i < bitrateButtons_.size(); ++i) {
    applyPillStyle(*bitrateButtons_[i], bitrateMode_ == bitrateModes[i]);
  }
  // Frame and display tags hold the setting's value itself. A value without a button leaves the
  // whole group unlit.
  for (auto& button : frameButtons_) applyPillStyle(*button, button->tag() == frameRateValue_);
  for (auto& button : displayButtons_) applyPillStyle(*button, button->tag() == displayMode_);

  customBitrateSlider_->setEnabled(bitrateMode_ == StreamVideoQualityModeCustom);
  updateCustomBitrateLabels();

  for (auto& button : functionButtons_) {
    applyFunctionStyle(*button, button->tag() == kFunctionPrivacyScreen && privacyScreenEnabled_);
  }
  updateInputModeFunctionButton();

  tabletModeSwitch_->setOn(touchMode_ == StreamTouchModeNativeTouch);
  touchVirtualMouseSwitch_->setOn(touchVirtualMouseEnabled_);
  // Comes last, so the panel is laid out for the state that was just applied, including whether
  // the custom bitrate part is open.
  layoutContentPanel();
}

// While a drag is under way its value wins over the last one applied.
int64_t StreamSettingsViewController::currentDisplayedCustomBitrate() const {
  return hasPendingCustomBitrate_ ? pendingCustomBitrateMbps_ : customBitrateMbps_;
}

void StreamSettingsViewController::updateCustomBitrateLabels() {
  const int64_t shown = currentDisplayedCustomBitrate();
  customBitrateValueLabel_->setText(format("%lldM", shown));
  // Compares the rounded position, so a thumb at 12.4 is left alone when 12 is shown and moves
  // only when the whole number differs.
  if (std::lround(customBitrateSlider_->value()) != shown) {
    customBitrateSlider_->setValue(static_cast<float>(shown));
  }
}

void StreamSettingsViewController::updateInputModeFunctionButton() {
  const bool api = mouseInputType_ == StreamMouseInputTypeApi;
  inputModeButton_->setTitle(api ? "API模式" : "HID模式");
  auto normal = StreamSettingsAssetImage(api ? "ic_settings_input_api" : "ic_settings_input_hid");
  auto active = StreamSettingsAssetImage(api ? "ic_settings_input_api_selector"
                                             : "ic_settings_input_hid_selector");
  inputModeButton_->setImage(normal, ui::kControlStateNormal);
  // The combined state is listed on its own because each state has its own image entry.
  for (unsigned state :
       {unsigned(ui::kControlStateHighlighted), unsigned(ui::kControlStateSelected),
        unsigned(ui::kControlStateHighlighted | ui::kControlStateSelected)}) {
    inputModeButton_->setImage(active, state);
  }
  // The title and icon tell the mode, so the button never stays in the selected look.
  inputModeButton_->setSelected(false);
}

// ---- actions

void StreamSettingsViewController::closeTapped() { dismiss(true); }

void StreamSettingsViewController::exitStreamTapped() {
  // The completion holds a strong reference, which keeps the controller alive until the dismissal
  // has finished. The delegate is looked up only then, so one that has gone away in the meantime
  // is skipped.
  auto self = std::static_pointer_cast<StreamSettingsViewController>(shared_from_this());
  dismiss(true, [self] {
    if (self->delegateImplements(Message::kExitStreamRequested)) {
      self->delegate()->exitStreamRequested();
    }
  });
}

void StreamSettingsViewController::keyboardSelectTapped() {
  auto self = std::static_pointer_cast<StreamSettingsViewController>(shared_from_this());
  dismiss(true, [self] {
    if (self->delegateImplements(Message::kSelectVirtualKeyboardLayout)) {
      self->delegate()->selectVirtualKeyboardLayout();
    }
  });
}

void StreamSettingsViewController::shockTapped() {
  // The field changes even when no delegate listens, so the button still follows the tap.
  impactFeedbackEnabled_ = !impactFeedbackEnabled_;
  if (delegateImplements(Message::kImpactFeedback)) {
    delegate()->impactFeedback(impactFeedbackEnabled_);
  }
  syncVisualState();
}

void StreamSettingsViewController::keyboardToggleTapped() {
  virtualKeyboardVisible_ = !virtualKeyboardVisible_;
  if (delegateImplements(Message::kSetVirtualKeyboardVisible)) {
    delegate()->setVirtualKeyboardVisible(virtualKeyboardVisible_);
  }
  syncVisualState();
}

void StreamSettingsViewController::pointerModeTapped() {
  touchMode_ = StreamTouchModePad;
  if (delegateImplements(Message::kMouseModePad)) delegate()->mouseModePad();
  syncVisualState();
}

// Native touch falls back to the plain touch message for a delegate that does not know it, so that
// leaving pad mode is still reported.
void StreamSettingsViewController::reportTouchMode() {
  if (touchMode_ == StreamTouchModeNativeTouch) {
    if (delegateImplements(Message::kMouseModeNativeTouch)) {
      delegate()->mouseModeNativeTouch();
    } else if (delegateImplements(Message::kMouseModeTouch)) {
      delegate()->mouseModeTouch();
    }
  } else if (delegateImplements(Message::kMouseModeTouch)) {
    delegate()->mouseModeTouch();
  }
}

void StreamSettingsViewController::touchModeTapped() {
  // In pad mode syncVisualState() has turned the switch off, so coming from there gives plain
  // touch. A tap while native touch is active keeps it and reports it again.
  touchMode_ = tabletModeSwitch_->isOn() ? StreamTouchModeNativeTouch : StreamTouchModeTouch;
  reportTouchMode();
  syncVisualState();
}

void StreamSettingsViewController::tabletSwitchChanged(bool on) {
  // The switch only chooses between the two touch modes and must not take the user out of pad
  // mode.
  if (touchMode_ == StreamTouchModePad) return;
  touchMode_ = on ? StreamTouchModeNativeTouch : StreamTouchModeTouch;
  reportTouchMode();
  syncVisualState();
}

void StreamSettingsViewController::tabletModeRowTapped() {
  if (touchMode_ == StreamTouchModePad) return;
  // Setting the switch from code sends no value-changed event, so the handler is called by hand
  // with the new value.
  tabletModeSwitch_->setOn(!tabletModeSwitch_->isOn(), true);
  tabletSwitchChanged(tabletModeSwitch_->isOn());
}

void StreamSettingsViewController::touchVirtualMouseSwitchChanged(bool on) {
  touchVirtualMouseEnabled_ = on;
  if (delegateImplements(Message::kTouchVirtualMouseEnabledChanged)) {
    delegate()->touchVirtualMouseEnabledChanged(on);
  }
  syncVisualState();
}

void StreamSettingsViewController::touchVirtualMouseRowTapped() {
  // The row does nothing in pad mode, like the tablet row above.
  if (touchMode_ == StreamTouchModePad) return;
  touchVirtualMouseSwitch_->setOn(!touchVirtualMouseSwitch_->isOn(), true);
  touchVirtualMouseSwitchChanged(touchVirtualMouseSwitch_->isOn());
}

void StreamSettingsViewController::mouseHelpTapped() {
  auto alert = std::make_shared<ui::AlertController>("手势教程", kGestureHelp,
                                                     ui::AlertControllerStyle::kAlert);
  alert->addAction(std::make_shared<ui::AlertAction>("关闭", ui::AlertActionStyle::kCancel));
  present(alert, true);
}

// Tags are the bitrate in Mbps, and any tag other than 2, 8 or 20 means automatic. Tapping the
// mode already in use reports nothing.
void StreamSettingsViewController::bitrateTapped(int64_t tag) {
  const int64_t mode = tag == 2    ? StreamVideoQualityMode2Mbps
                       : tag == 8  ? StreamVideoQualityMode8Mbps
                       : tag == 20 ? StreamVideoQualityMode20Mbps
                                   : StreamVideoQualityModeAutomatic;
  if (mode == bitrateMode_) return;
  applyBitrateMode(mode, currentDisplayedCustomBitrate());
}

// The first tap selects custom mode and opens the slider; further taps only open or close it,
// without reporting the bitrate again.
void StreamSettingsViewController::customBitrateTapped() {
  if (bitrateMode_ != StreamVideoQualityModeCustom) {
    // Set before applyBitrateMode(), because that ends in the layout that uses it.
    customBitrateExpanded_ = true;
    applyBitrateMode(StreamVideoQualityModeCustom, currentDisplayedCustomBitrate());
    return;
  }
  customBitrateExpanded_ = !customBitrateExpanded_;
  syncVisualState();
}

// Runs during a drag. It snaps the thumb to a whole, clamped number and keeps it as pending; the
// delegate hears nothing until the drag ends, so a drag does not cause a stream of bitrate
// changes.
void StreamSettingsViewController::customBitrateSliderValueChanged() {
  const int64_t v = Settings::clampedCustomBitrateMbps(std::lround(customBitrateSlider_->value()));
  hasPendingCustomBitrate_ = true;
  pendingCustomBitrateMbps_ = v;
  customBitrateSlider_->setValue(static_cast<float>(v));
  updateCustomBitrateLabels();
}

void StreamSettingsViewController::customBitrateSliderDidFinish() {
  // Taken before the pending value is cleared. When no change came before the end of the drag, the
  // slider's own position is used instead.
  const int64_t v =
      hasPendingCustomBitrate_
          ? pendingCustomBitrateMbps_
          : Settings::clampedCustomBitrateMbps(std::lround(customBitrateSlider_->value()));
  hasPendingCustomBitrate_ = false;
  pendingCustomBitrateMbps_ = 0;
  customBitrateExpanded_ = true;
  applyBitrateMode(StreamVideoQualityModeCustom, v);
}

// The one place where a bitrate choice takes effect: it sets the mode and value, ends any pending
// drag, reports and repaints. The mbps argument matters only for custom mode.
void StreamSettingsViewController::applyBitrateMode(int64_t mode, int64_t mbps) {
  const int64_t c = Settings::clampedCustomBitrateMbps(mbps);
  bitrateMode_ = mode;
  // Shared by the three fixed rates. Each has a message of its own; if the delegate lacks it, 8
  // and 20 go out as a custom bitrate, while 2 has no such fallback.
  auto fixed = [&](int64_t value, Message own, void (StreamSettingsDelegate::*report)()) {
    bitrateValue_ = value;
    hasPendingCustomBitrate_ = false;
    pendingCustomBitrateMbps_ = 0;
    customBitrateExpanded_ = false;
    if (delegateImplements(own)) {
      (delegate().get()->*report)();
    } else if (value != 2 && delegateImplements(Message::kBitrateAsCustomMbps)) {
      delegate()->bitrateAsCustomMbps(value);
    }
  };
  switch (mode) {
    case StreamVideoQualityMode2Mbps:
      fixed(2, Message::kBitrateAs2M, &StreamSettingsDelegate::bitrateAs2M);
      break;
    case StreamVideoQualityMode8Mbps:
      fixed(8, Message::kBitrateAs8M, &StreamSettingsDelegate::bitrateAs8M);
      break;
    case StreamVideoQualityMode20Mbps:
      fixed(20, Message::kBitrateAs20M, &StreamSettingsDelegate::bitrateAs20M);
      break;
    case StreamVideoQualityModeCustom:
      // The expanded flag is left as it is here, since the callers choosing custom mode have
      // already set it.
      customBitrateMbps_ = c;
      bitrateValue_ = c;
      hasPendingCustomBitrate_ = false;
      pendingCustomBitrateMbps_ = 0;
      if (delegateImplements(Message::kBitrateAsCustomMbps)) {
        delegate()->bitrateAsCustomMbps(c);
      } else if (c == 10 && delegateImplements(Message::kBitrateAs10M)) {
        delegate()->bitrateAs10M();
      } else if (c == 5 && delegateImplements(Message::kBitrateAs5M)) {
        delegate()->bitrateAs5M();
      }
      break;
    // Any other mode is handled as automatic, with 0 standing for no fixed rate.
    default:
      bitrateValue_ = 0;
      hasPendingCustomBitrate_ = false;
      pendingCustomBitrateMbps_ = 0;
      customBitrateExpanded_ = false;
      if (delegateImplements(Message::kBitrateAsAuto)) delegate()->bitrateAsAuto();
      break;
  }
  syncVisualState();
}

void StreamSettingsViewController::frameTapped(int64_t tag) {
  // Tapping the current rate must not report it again.
  if (tag == frameRateValue_) return;
  frameRateValue_ = tag;
  if (tag == 120) {
    if (delegateImplements(Message::kFramesAs120FPS)) delegate()->framesAs120FPS();
  } else if (tag == 60) {
    if (delegateImplements(Message::kFramesAs60FPS)) delegate()->framesAs60FPS();
  } else if (tag == 30) {
    if (delegateImplements(Message::kFramesAs30FPS)) delegate()->framesAs30FPS();
  } else if (delegateImplements(Message::kFramesAsAutoFPS)) {
    delegate()->framesAsAutoFPS();
  } else if (delegateImplements(Message::kFramesAsByHostFPS)) {
    delegate()->framesAsByHostFPS();
  }
  syncVisualState();
}

void StreamSettingsViewController::displayModeTapped(int64_t tag) {
  if (tag == displayMode_) return;
  displayMode_ = tag;
  if (tag == StreamDisplayModeStretch) {
    if (delegateImplements(Message::kDisplayModeStretch)) delegate()->displayModeStretch();
  } else if (delegateImplements(Message::kDisplayModeNormal)) {
    delegate()->displayModeNormal();
  }
  syncVisualState();
}

// Asks before running the handler, which is moved into the confirm action and runs only if that is
// tapped. Cancelling does nothing, and an empty handler is allowed.
void StreamSettingsViewController::presentConfirmation(const std::string& title,
                                                       const std::string& message,
                                                       std::function<void()> handler) {
  auto alert =
      std::make_shared<ui::AlertController>(title, message, ui::AlertControllerStyle::kAlert);
  alert->addAction(std::make_shared<ui::AlertAction>("取消", ui::AlertActionStyle::kCancel));
  alert->addAction(std::make_shared<ui::AlertAction>(
      "确认", ui::AlertActionStyle::kDestructive, [handler = std::move(handler)](ui::AlertAction&) {
        if (handler) handler();
      }));
  present(alert, true);
}

// Shutdown and reboot go through a confirmation because they end the remote side's work; the other
// functions act at once.
void StreamSettingsViewController::functionTapped(int64_t tag) {
  switch (tag) {
    case kFunctionShutdown:
      presentConfirmation("关机", "确认关闭远端设备？",
                          [] { transport().vivuv_do_hotkeys_function(5); });
      break;
    case kFunctionLock:
      transport().vivuv_do_hotkeys_function(2);
      break;
    case kFunctionReboot:
      presentConfirmation("重启", "确认重启远端设备？",
                          [] { transport().vivuv_do_hotkeys_function(4); });
      break;
    case kFunctionDesktop:
      sendMetaShortcutWithKeyCode(68);
      break;
    case kFunctionSwitchScreen:
      // Moves between 1 and 2 only, and any other index goes to 1. The session is updated before
      // the command is sent.
      currentScreenIndex_ = currentScreenIndex_ == 1 ? 2 : 1;
      writeSessionState();
      transport().vivuv_switch_monitor_capture(static_cast<int32_t>(currentScreenIndex_));
      break;
    case kFunctionInputType:
      mouseInputType_ = mouseInputType_ == StreamMouseInputTypeApi ? StreamMouseInputTypeHid
                                                                   : StreamMouseInputTypeApi;
      // Either the delegate or the transport gets the new type, not both, so a delegate that takes
      // the message has to apply the change itself.
      if (delegateImplements(Message::kMouseInputTypeChanged)) {
        delegate()->mouseInputTypeChanged(mouseInputType_);
      } else {
        transport().vivuv_update_keymouse(static_cast<int32_t>(mouseInputType_));
      }
      syncVisualState();
      break;
    case kFunctionPrivacyScreen:
      privacyScreenEnabled_ = !privacyScreenEnabled_;
      writeSessionState();
      transport().vivuv_black_remote_screen(privacyScreenEnabled_);
      syncVisualState();
      break;
    default:
      break;
  }
}

void StreamSettingsViewController::sendMetaShortcutWithKeyCode(int16_t keyCode) {
  // Win down, the key down and up, Win up: back to back, so nothing is left held.
  constexpr int16_t kWin = 91;
  // The same mask goes with all four events, including the release of Win itself.
  constexpr int32_t kDown = 3, kUp = 4, kWinMask = 8;
  const FerrolinkFunctions& t = transport();
  t.vivuv_send_keyboard_event(kWin, kDown, kWinMask);
  t.vivuv_send_keyboard_event(keyCode, kDown, kWinMask);
  t.vivuv_send_keyboard_event(keyCode, kUp, kWinMask);
  t.vivuv_send_keyboard_event(kWin, kUp, kWinMask);
}

// ---- metrics

void StreamSettingsViewController::startMetricsUpdates() {
  // Ends an earlier timer first, since the view can be about to appear again without having
  // disappeared, and two timers would then run.
  stopMetricsUpdates();
  std::weak_ptr<StreamSettingsViewController> weak =
      std::static_pointer_cast<StreamSettingsViewController>(shared_from_this());
  // The timer holds the controller weakly, so it does not keep a closed overlay alive; if the
  // controller has gone, the timer ends itself on its next tick.
  metricsTimer_ = base::Timer::scheduledTimer(kMetricsInterval, true, [weak](base::Timer& timer) {
    if (auto self = weak.lock()) {
      self->updateMetrics();
    } else {
      timer.invalidate();
    }
  });
  // Fills the bar at once, because the first tick comes only after a full interval.
  updateMetrics();
}

void StreamSettingsViewController::stopMetricsUpdates() {
  if (metricsTimer_) metricsTimer_->invalidate();
  metricsTimer_.reset();
}

// Prefers the delegate's metrics for each figure and falls back to the transport or the settings
// one by one, so a partly filled entry still gives a full bar.
void StreamSettingsViewController::updateMetrics() {
  if (!dimmingView_) return;  // not built yet
  // Zeroed, so that a call which fills nothing in leaves the fallbacks below with 0, which they
  // treat as no data.
  NetInfo info{};
  transport().vivuv_get_net_info(&info);
  base::Value metrics;
  if (delegateImplements(Message::kCurrentStreamMetrics))
    metrics = delegate()->currentStreamMetrics();

  std::string status = "直连";
  if (metrics.is_object()) {
    auto it = metrics.find("status");
    if (it != metrics.end() && it->is_string()) status = it->get<std::string>();
  }
  // A session that ended shows its status and nothing live: no rate, delay or speed from the
  // last moments, and no stored frame rate passed off as one.
  const auto ended = metrics.find("ended");  // end() for a non-object
  if (ended != metrics.end() && ended->is_boolean() && ended->get<bool>()) {
    statusValueLabel_->setText(status);
    delayValueLabel_->setText("-- ms");
    delayValueLabel_->setTextColor(kDelayPoor);
    speedValueLabel_->setText("-- k/s");
    fpsValueLabel_->setText("-- fps");
    layoutInfoBar();
    return;
  }

  int64_t fps = 0;
  // A rate that truncates to 0, such as 0.7, counts as missing. The stored setting comes next, and
  // the automatic rate if there is no record.
  if (auto value = metricNumber(metrics, "fps"); value && truncatedInteger(*value) > 0) {
    fps = truncatedInteger(*value);
  } else if (auto settings = Settings::getStoredSettings()) {
    fps = settings->resolvedFrameRate();
  } else {
    fps = Settings::automaticFrameRateValue();
  }

  int64_t delay = 0;
  if (auto value = metricNumber(metrics, "delay")) {
    delay = truncatedInteger(*value);
  } else {
    uint32_t rtt = 0, variance = 0;
    // A non-zero return is the success case here; only then is rtt used.
    if (transport().vivuv_rtt(&rtt, &variance) != 0) delay = rtt;
  }
  // Last resort, also used when a delay was reported but is below 1. If this is 0 too, the label
  // reads 0 ms in the good colour.
  if (delay < 1 && info.rtt != 0) delay = info.rtt;

  double speed = 0;
  if (auto value = metricNumber(metrics, "speed")) {
    speed = *value;
  } else if (info.receiveBytesPerSecond != 0) {
    // Any traffic under 1 KB/s still reads as 1 k/s, never as bytes under the KB unit.
    speed = std::max(1.0, info.receiveBytesPerSecond / 1024.0);
  }

  uint64_t loss = info.lostPackets;
  if (auto value = metricNumber(metrics, "loss")) {
    // The cap lies just below 2^64, about 1.84e19, and negatives become 0, because casting a
    // double outside the unsigned range is undefined.
    loss = *value <= 0 ? 0 : static_cast<uint64_t>(std::min(*value, 1.8e19));
  }

  statusValueLabel_->setText(status);
  delayValueLabel_->setText(format("%lld ms", delay < 1 ? 0 : delay));
  // Keeps llround() within 64 bits; its result is unspecified beyond that.
  const double clampedSpeed = std::clamp(speed, -9e18, 9e18);
  speedValueLabel_->setText(format("%lld k/s", static_cast<long long>(std::llround(clampedSpeed))));
  fpsValueLabel_->setText(format("%lld fps", fps));
  char lossText[32];
  std::snprintf(lossText, sizeof lossText, "%llu", static_cast<unsigned long long>(loss));
  packetValueLabel_->setText(lossText);
  // Both limits are inclusive: 20 is still good, 21 to 50 is fair and 51 is poor.
  delayValueLabel_->setTextColor(delay <= 20 ? kDelayGood : delay <= 50 ? kDelayFair : kDelayPoor);
  // Runs after the texts are set, so the bar is laid out for their new lengths.
  layoutInfoBar();
}

// ---- drawn images

gfx::Image StreamSettingsViewController::switchScreenNormalImage() {
  return StreamSettingsSwitchScreenImage(false);
}
gfx::Image StreamSettingsViewController::switchScreenHighlightedImage() {
  return StreamSettingsSwitchScreenImage(true);
}
gfx::Image StreamSettingsViewController::privacyScreenOffImage() {
  return StreamSettingsPrivacyScreenImage(false);
}
gfx::Image StreamSettingsViewController::privacyScreenOnImage() {
  return StreamSettingsPrivacyScreenImage(true);
}

}  // namespace farview

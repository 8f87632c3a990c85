/*
 * Builds the on-screen controls from a keyboard plan and turns their touches into gamepad, key and
 * mouse input. A new plan, controller or view size leads to the same rebuild: held input is
 * released, old views leave, the plan becomes items, items become views, and the stored options
 * are applied to them. Gamepad buttons change the controller's record and then send it, while plan
 * keys and mouse buttons go straight to the transport library. Auto-hide works through one flag
 * and one timer, which interactions reset. Options given before the view is loaded are stored
 * until it exists.
 */
#include "stream/overlay/VirtualGamepadPanelViewController.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "kit/Trim.h"
#include "kit/ViewLayer.h"
#include "stream/input/ControllerSupport.h"
#include "stream/input/StreamControllerEvent.h"
#include "stream/input/StreamInputCodes.h"
#include "stream/overlay/StreamRuntimeImages.h"
#include "stream/plans/StreamRuntimeHotkeys.h"
#include "stream/plans/VirtualControlLayoutBuilder.h"
#include "stream/session/TransportLibrary.h"
#include "ui/view/Screen.h"

namespace farview {

namespace {

// Zero, negative, infinite and NaN sizes fail, as NaN > 0 is false. Callers make no view for such
// a frame. A negative origin passes, so a control may reach past the edge.
bool isUsableFrame(const gfx::Rect& frame) {
  return std::isfinite(frame.origin.x) && std::isfinite(frame.origin.y) && frame.width() > 0 &&
         frame.height() > 0 && std::isfinite(frame.width()) && std::isfinite(frame.height());
}

// The mouse prefix an identifier begins with, "" for none.
std::string_view StreamRuntimeMousePrefixForIdentifier(const std::string& identifier) {
  // None of these begins with another, so their order doesn't matter. Matching by prefix lets
  // "mouse_left_2" act as "mouse_left". The result points at a literal and stays valid after the
  // identifier is gone.
  for (std::string_view prefix : {"mouse_left", "mouse_right", "mouse_middle", "mouse_switch",
                                  "mouse_scroll_up", "mouse_scroll_down"}) {
    if (identifier.starts_with(prefix)) return prefix;
  }
  return "";
}

// Selects how a press is written to the controller: as a button flag or as a trigger value. The
// stick kinds have no press action here, because their view handles its own touches.
enum class FixedKind { kButton, kLeftTrigger, kRightTrigger, kLeftStick, kRightStick };

}  // namespace

// One row of the gamepad table. The flag has a meaning for kButton rows alone, and imageName is
// null for sticks, so a row's kind must be checked before its image name is used.
struct VirtualGamepadPanelViewController::FixedControl {
  const char* identifier;
  const char* imageName;
  bool round;  // corner radius half the image width, else square
  FixedKind kind;
  int32_t flag;
};

// The table is built on first use and shared by the panels. Creating, binding and releasing the
// fixed buttons all go through it, so a new row is picked up by the three together.
const std::vector<VirtualGamepadPanelViewController::FixedControl>&
VirtualGamepadPanelViewController::fixedControls() {
  static const std::vector<FixedControl> table = {
      {"button_a", "AButton", true, FixedKind::kButton, kGamepadButtonA},
      {"button_b", "BButton", true, FixedKind::kButton, kGamepadButtonB},
      {"button_x", "XButton", true, FixedKind::kButton, kGamepadButtonX},
      {"button_y", "YButton", true, FixedKind::kButton, kGamepadButtonY},
      {"dpad_down", "DownButton", false, FixedKind::kButton, kGamepadButtonDown},
      {"dpad_right", "RightButton", false, FixedKind::kButton, kGamepadButtonRight},
      {"dpad_up", "UpButton", false, FixedKind::kButton, kGamepadButtonUp},
      {"dpad_left", "LeftButton", false, FixedKind::kButton, kGamepadButtonLeft},
      {"button_l1", "L1", true, FixedKind::kButton, kGamepadButtonLeftShoulder},
      {"button_l2", "L2", true, FixedKind::kLeftTrigger, 0},
      {"button_r1", "R1", true, FixedKind::kButton, kGamepadButtonRightShoulder},
      {"button_r2", "R2", true, FixedKind::kRightTrigger, 0},
      {"button_start", "StartButton", false, FixedKind::kButton, kGamepadButtonStart},
      {"button_select", "SelectButton", false, FixedKind::kButton, kGamepadButtonBack},
      {"stick_left", nullptr, false, FixedKind::kLeftStick, 0},
      {"stick_right", nullptr, false, FixedKind::kRightStick, 0},
  };
  return table;
}

std::shared_ptr<ui::View> VirtualGamepadRootView::hitTest(gfx::Point point,
                                                          const ui::Event* event) {
  // While touches are refused the whole panel is transparent to them, its controls and the mouse
  // region included.
  if (!acceptsTouches_) return nullptr;
  auto hit = ui::View::hitTest(point, event);
  // A hit on the root itself counts as no hit, so a touch that no subview wants goes on to
  // whatever lies below the panel.
  return hit.get() == this ? nullptr : hit;
}

VirtualGamepadPanelViewController::VirtualGamepadPanelViewController() = default;

VirtualGamepadPanelViewController::VirtualGamepadPanelViewController(
    std::shared_ptr<ControllerSupport> controllerSupport)
    : controllerSupport_(std::move(controllerSupport)) {
  if (controllerSupport_) controller_ = controllerSupport_->getOscController();
}

VirtualGamepadPanelViewController::~VirtualGamepadPanelViewController() {
  if (autoHideTimer_) autoHideTimer_->invalidate();
  // Weak pointers to the panel no longer lock during destruction, so the gamepad up actions would
  // do nothing. The release writes to the controller directly, and the actions are dropped because
  // a view may live on elsewhere.
  releaseHeldInput(/*dropActions=*/true);
  // Reads the field and not the accessor, which would create a region just to cancel it.
  if (regionMouseView_) regionMouseView_->cancelGesture();
}

// ---------------------------------------------------------------------------------------------
// Options

double VirtualGamepadPanelViewController::sensitivityForPlanValue(float sensitivity,
                                                                  float speedMultiplier) {
  // A positive axis value wins over the plan's general speed. Zero, negative and NaN values fall
  // back to it: sensitivity 0 with a multiplier of 1.5 gives 1.5.
  float value = sensitivity > 0 ? sensitivity : speedMultiplier;
  // An infinite axis value is chosen above and ends here as 1.0, not as the cap of 3.
  if (!std::isfinite(value) || value <= 0) return 1.0;
  if (value > 3.0f) return 3.0;
  if (value <= 0.1f) return 0.1f;
  return value;
}

double VirtualGamepadPanelViewController::clampedButtonAlpha(double alpha) {
  // NaN has to be caught first: both comparisons below are false for it, and it would be returned
  // as it is. Otherwise 1.7 becomes 1.0, and 0 or less becomes 0.2, so this setting alone can't
  // make the controls invisible.
  if (std::isnan(alpha)) return 1.0;
  if (alpha > 1.0) return 1.0;
  if (alpha <= 0.2) return 0.2;
  return alpha;
}

void VirtualGamepadPanelViewController::setControllerSupport(
    std::shared_ptr<ControllerSupport> controllerSupport) {
  // Whatever the old support's controller holds is let go before it is forgotten.
  releaseHeldInput(/*dropActions=*/false);
  controllerSupport_ = std::move(controllerSupport);
  controller_ = controllerSupport_ ? controllerSupport_->getOscController() : nullptr;
  // A cleared size differs from any real one, so the next layout pass rebuilds even if the bounds
  // are unchanged.
  lastControlLayoutSize_ = {};
  if (isViewLoaded()) rebuildControls();
}

void VirtualGamepadPanelViewController::applyKeyboardPlan(const VirtualControlLayoutPlan* plan) {
  // A copy is kept because rebuilds read the plan long after this call, when the caller's pointer
  // may be gone.
  keyboardPlan_ = plan ? plan->copy() : nullptr;
  currentMouseXSensitivity_ =
      plan ? sensitivityForPlanValue(plan->mouseXSensitivity(), plan->mouseSpeedMultiplier()) : 1.0;
  currentMouseYSensitivity_ =
      plan ? sensitivityForPlanValue(plan->mouseYSensitivity(), plan->mouseSpeedMultiplier()) : 1.0;
  regionMouseView()->setSensitivityX(currentMouseXSensitivity_);
  regionMouseView()->setSensitivityY(currentMouseYSensitivity_);
  lastControlLayoutSize_ = {};
  if (isViewLoaded()) rebuildControls();
}

void VirtualGamepadPanelViewController::applyButtonAlpha(double alpha) {
  currentButtonAlpha_ = clampedButtonAlpha(alpha);
  updateControlVisualAlpha();
}

void VirtualGamepadPanelViewController::applyImpactFeedbackEnabled(bool enabled) {
  currentImpactFeedbackEnabled_ = enabled;
  // Before loading, storing the flag is enough: rebuildControls applies it to the views it makes.
  if (!isViewLoaded()) return;
  for (const auto& [identifier, view] : resolvedControlViewMap_) {
    // This cast also matches the plan's action buttons, which derive from the gamepad button.
    // Sticks match neither cast and are left as they are.
    if (auto button = std::dynamic_pointer_cast<VirtualGameButton>(view)) {
      button->setImpactFeedbackEnabled(enabled);
    } else if (auto pad = std::dynamic_pointer_cast<VirtualRuntimeDirectionControlView>(view)) {
      pad->setImpactFeedbackEnabled(enabled);
    }
  }
}

void VirtualGamepadPanelViewController::applyVirtualMouseMoveMode(int64_t mode) {
  currentVirtualMouseMoveMode_ = mode;
  regionMouseView()->setMouseMoveMode(mode);
}

void VirtualGamepadPanelViewController::applyVirtualMouseControlArea(int64_t area) {
  currentVirtualControlArea_ = area;
  regionMouseView()->setControlArea(area);
}

void VirtualGamepadPanelViewController::applyAutoHideEnabled(bool enabled) {
  currentAutoHideEnabled_ = enabled;
  // Switching in either direction shows the controls at once; when it is on, hiding then waits a
  // full delay.
  controlsHidden_ = false;
  updateControlVisualAlpha();
  restartAutoHideTimerIfNeeded();
}

void VirtualGamepadPanelViewController::applyDisableGameClick(bool disable) {
  currentDisableGameClick_ = disable;
  regionMouseView()->setDisableGameClick(disable);
}

// The counterpart of suspendTransientState: touches are accepted again, the controls are shown and
// the auto-hide delay starts afresh.
void VirtualGamepadPanelViewController::prepareForDisplay() {
  if (auto root = std::dynamic_pointer_cast<VirtualGamepadRootView>(view())) {
    root->setAcceptsTouches(true);
  }
  controlsHidden_ = false;
  updateControlVisualAlpha();
  restartAutoHideTimerIfNeeded();
}

// Unlike a rebuild, this keeps the controls and their actions, since the same views serve again
// after prepareForDisplay. The timer is stopped and not restarted, so nothing hides them in
// between.
void VirtualGamepadPanelViewController::suspendTransientState() {
  if (autoHideTimer_) autoHideTimer_->invalidate();
  autoHideTimer_.reset();
  controlsHidden_ = false;
  updateControlVisualAlpha();
  // The view may stay on screen for its slide-out: nothing it holds may outlive this call, and
  // nothing may be pressed anew meanwhile.
  releaseHeldInput(/*dropActions=*/false);
  if (regionMouseView_) regionMouseView_->cancelGesture();
  if (auto root = std::dynamic_pointer_cast<VirtualGamepadRootView>(view())) {
    root->setAcceptsTouches(false);
  }
}

// ---------------------------------------------------------------------------------------------
// Views

const std::shared_ptr<VirtualMouseRegionView>&
VirtualGamepadPanelViewController::regionMouseView() {
  // Created on first use, so options can be set before the view is loaded. A new region starts
  // from the stored values and misses none that were applied earlier.
  if (!regionMouseView_) {
    regionMouseView_ = std::make_shared<VirtualMouseRegionView>();
    regionMouseView_->setMouseMoveMode(currentVirtualMouseMoveMode_);
    regionMouseView_->setControlArea(currentVirtualControlArea_);
    regionMouseView_->setDisableGameClick(currentDisableGameClick_);
    regionMouseView_->setSensitivityX(currentMouseXSensitivity_);
    regionMouseView_->setSensitivityY(currentMouseYSensitivity_);
  }
  return regionMouseView_;
}

void VirtualGamepadPanelViewController::loadView() {
  auto root = std::make_shared<VirtualGamepadRootView>();
  // The screen's bounds are a starting size; viewDidLayoutSubviews rebuilds the controls once the
  // view's own size is known.
  root->setFrame(ui::Screen::mainScreen()->bounds());
  setView(root);
}

void VirtualGamepadPanelViewController::viewDidLoad() { buildUI(); }

void VirtualGamepadPanelViewController::buildUI() {
  auto root = view();
  auto& region = regionMouseView();
  region->setFrame(root->bounds());
  region->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
  region->setInteractionAction(interactionAction());
  // Index 0 keeps the region beneath the controls, which therefore get a touch first; the region
  // gets what falls between them.
  root->insertSubview(region, 0);
  rebuildControls();
}

void VirtualGamepadPanelViewController::viewDidLayoutSubviews() {
  gfx::Rect bounds = view()->bounds();
  regionMouseView()->setFrame(bounds);
  if (bounds.width() > 0 && bounds.height() > 0 &&
      (bounds.width() != lastControlLayoutSize_.width ||
       bounds.height() != lastControlLayoutSize_.height)) {
    // Stored before the rebuild: a layout pass set off by adding the new views then sees an
    // unchanged size and doesn't start another rebuild.
    lastControlLayoutSize_ = {bounds.width(), bounds.height()};
    rebuildControls();
  }
}

std::function<void()> VirtualGamepadPanelViewController::interactionAction() {
  // The panel owns the controls and the controls own this action, so a strong pointer would close
  // a cycle and keep the panel alive for good. The panel must already be held by a shared pointer
  // when this runs, which rules out the constructor.
  std::weak_ptr<ui::ViewController> weak = shared_from_this();
  return [weak] {
    if (auto self = std::static_pointer_cast<VirtualGamepadPanelViewController>(weak.lock())) {
      self->notifyPanelInteraction();
    }
  };
}

gfx::Rect VirtualGamepadPanelViewController::frameForItem(const VirtualControlItem* item) {
  return VirtualControlLayoutBuilder::resolvedFrameForItem(item, view()->bounds());
}

std::shared_ptr<VirtualGameButton> VirtualGamepadPanelViewController::createGameButtonWithImageName(
    const std::string& imageName, const gfx::Rect& frame, double cornerRadius) {
  // The button gets no down or up action here; bindViewModel sets both once the fixed buttons
  // exist.
  auto button = std::make_shared<VirtualGameButton>(frame);
  button->setImage(StreamRuntimeImageNamed(imageName, false));
  button->imageView()->setContentMode(ui::ContentMode::kScaleAspectFit);
  button->setInteractionAction(interactionAction());
  kit::setCornerRadius(*button, cornerRadius);
  view()->addSubview(button);
  return button;
}

std::shared_ptr<VirtualJoystickView> VirtualGamepadPanelViewController::createStickWithItem(
    const VirtualControlItem& item, bool isRightStick) {
  gfx::Rect frame = frameForItem(&item);
  if (!isUsableFrame(frame)) return nullptr;
  // The stick receives the controller support itself and needs no entry in bindViewModel.
  auto stick = std::make_shared<VirtualJoystickView>(controllerSupport_);
  stick->setFrame(frame);
  stick->setIsRightStick(isRightStick);
  stick->setInteractionAction(interactionAction());
  view()->addSubview(stick);
  return stick;
}

void VirtualGamepadPanelViewController::rebuildControls() {
  if (!isViewLoaded()) return;
  gfx::Rect bounds = view()->bounds();
  // Written as a negated comparison so that a NaN size also returns here, before anything is torn
  // down.
  if (!(bounds.width() > 0) || !(bounds.height() > 0)) return;
  ++rebuildCount_;
  // Runs while the old maps still describe the old views, so a held key or button is released
  // before its control disappears.
  removeCurrentControls();
  // The layout under a dragging finger changes: its drag ends with the old layout.
  regionMouseView()->cancelGesture();

  VirtualControlItemList items =
      VirtualControlLayoutBuilder::controlItemsForPlan(keyboardPlan_.get(), bounds);
  resolvedControlItemMap_ = VirtualControlLayoutBuilder::itemMapFromItems(items);

  std::map<std::string, std::shared_ptr<ui::View>> views;
  for (const FixedControl& fixed : fixedControls()) {
    // A row whose identifier the plan's items lack gives no control; the table alone adds nothing
    // to the screen.
    auto found = resolvedControlItemMap_.find(fixed.identifier);
    if (found == resolvedControlItemMap_.end()) continue;
    const VirtualControlItem& item = *found->second;
    // Sticks must branch off here, since their null image name can't be made into a string further
    // down.
    if (fixed.kind == FixedKind::kLeftStick || fixed.kind == FixedKind::kRightStick) {
      auto stick = createStickWithItem(item, fixed.kind == FixedKind::kRightStick);
      if (!stick) continue;
      (fixed.kind == FixedKind::kRightStick ? rightSticker_ : leftSticker_) = stick;
      views[fixed.identifier] = stick;
      continue;
    }
    gfx::Rect frame = frameForItem(&item);
    if (!isUsableFrame(frame)) continue;
    auto image = StreamRuntimeImageNamed(fixed.imageName, false);
    // The radius follows the image's width and not the frame's: an image 80 wide gives 40. A
    // missing image leaves the corners square.
    double radius = fixed.round && image ? image->size().width / 2 : 0;
    auto button = createGameButtonWithImageName(fixed.imageName, frame, radius);
    fixedButtons_[fixed.identifier] = button;
    views[fixed.identifier] = button;
  }
  for (const auto& item : items) {
    // Skips the fixed controls built above, and of several items with the same identifier the
    // first to get a view wins.
    if (item->identifier().empty() || views.count(item->identifier())) continue;
    if (auto control = createRuntimeControlViewForItem(item)) views[item->identifier()] = control;
  }
  resolvedControlViewMap_ = std::move(views);
  // Binding and the option calls below look the controls up in the finished maps, so they have to
  // follow both loops.
  bindViewModel();
  applyImpactFeedbackEnabled(currentImpactFeedbackEnabled_);
  auto& region = regionMouseView();
  region->setMouseMoveMode(currentVirtualMouseMoveMode_);
  region->setControlArea(currentVirtualControlArea_);
  region->setDisableGameClick(currentDisableGameClick_);
  region->setSensitivityX(currentMouseXSensitivity_);
  region->setSensitivityY(currentMouseYSensitivity_);
  // The hidden flag is not reset by a rebuild, so controls that were auto-hidden come back hidden
  // and not in a flash.
  updateControlVisualAlpha();
  restartAutoHideTimerIfNeeded();
}

std::shared_ptr<ui::View> VirtualGamepadPanelViewController::createRuntimeControlViewForItem(
    const std::shared_ptr<VirtualControlItem>& item) {
  gfx::Rect frame = frameForItem(item.get());
  if (!isUsableFrame(frame)) return nullptr;
  const std::string& identifier = item->identifier();
  // Pads and rockers share one view class, which gets the item to configure itself and sends its
  // own key events, so no down or up action is made for it.
  if (StreamKeyboardItemIsDirectionPad(identifier) || identifier.starts_with("rocker_wasd") ||
      identifier.starts_with("rocker_arrow")) {
    auto pad = std::make_shared<VirtualRuntimeDirectionControlView>(frame);
    pad->setImpactFeedbackEnabled(currentImpactFeedbackEnabled_);
    pad->setInteractionAction(interactionAction());
    pad->configureWithItem(item);
    view()->addSubview(pad);
    return pad;
  }
  // Past this point an item becomes a plain button; other kinds get no view and the caller leaves
  // them out of the map.
  if (item->kind() != VirtualControlKindButton) return nullptr;

  VirtualGameButton::Action down, up;
  std::string_view mouse = StreamRuntimeMousePrefixForIdentifier(identifier);
  // Pairs the press and the release of one button, so both sides are sure to name the same button.
  auto mouseButton = [](int32_t button) {
    return std::pair<VirtualGameButton::Action, VirtualGameButton::Action>{
        [button] { transport().vivuv_send_mouse_button(kStreamMouseButtonPress, button); },
        [button] { transport().vivuv_send_mouse_button(kStreamMouseButtonRelease, button); }};
  };
  if (mouse == "mouse_left") {
    std::tie(down, up) = mouseButton(kStreamMouseButtonLeft);
  } else if (mouse == "mouse_right") {
    std::tie(down, up) = mouseButton(kStreamMouseButtonRight);
  } else if (mouse == "mouse_middle") {
    std::tie(down, up) = mouseButton(kStreamMouseButtonMiddle);
  } else if (mouse == "mouse_scroll_up") {
    // One scroll step goes out at touch-down. The up action stays empty, so neither the lift nor a
    // forced release sends anything.
    down = [] { transport().vivuv_send_scroll_clicks(1); };
  } else if (mouse == "mouse_scroll_down") {
    down = [] { transport().vivuv_send_scroll_clicks(-1); };
  } else if (mouse == "mouse_switch") {
    // Shows the controls and taps, nothing more.
  } else if (identifier.starts_with("hotkey")) {
    std::string sequence = kit::trim(item->detailText().value_or(""));
    // An absent or blank detail text falls back to the display name as the sequence.
    if (sequence.empty()) sequence = kit::trim(item->displayName().value_or(""));
    // The sequence is captured by value and sent in full at touch-down; there is no up action, so
    // holding the control adds nothing.
    down = [sequence] { StreamRuntimeSendHotkeyDetail(sequence); };
  } else {
    // A renamed key keeps its code in the detail text.
    std::string token = kit::trim(item->displayName().value_or(""));
    // A code of 0 means that the token isn't known. The display name is tried first, then the
    // detail text, and a key that neither resolves gets no view, as pressing it would have nothing
    // to send.
    StreamVirtualKeyCode code = StreamRuntimeVirtualKeyCodeForToken(token);
    if (code == 0) code = StreamRuntimeVirtualKeyCodeForToken(item->detailText().value_or(""));
    if (code == 0) return nullptr;
    down = [code] {
      transport().vivuv_send_keyboard_event(code, kStreamKeyActionDown, kStreamModifierNone);
    };
    up = [code] {
      transport().vivuv_send_keyboard_event(code, kStreamKeyActionUp, kStreamModifierNone);
    };
  }
  auto button = std::make_shared<VirtualRuntimeActionButton>(frame);
  button->setImpactFeedbackEnabled(currentImpactFeedbackEnabled_);
  button->setInteractionAction(interactionAction());
  button->configureWithItem(item);
  button->setDownAction(std::move(down));
  // Either action may be empty, as with mouse_switch; the button tests each one before calling it.
  button->setUpAction(std::move(up));
  view()->addSubview(button);
  return button;
}

void VirtualGamepadPanelViewController::bindViewModel() {
  std::weak_ptr<ui::ViewController> weak = shared_from_this();
  // Makes the action for one button and one direction. It looks up support and controller through
  // the panel at the moment of the press, so the action holds no stale controller.
  auto act = [weak](FixedKind kind, int32_t flag, bool press) {
    return [weak, kind, flag, press] {
      auto self = std::static_pointer_cast<VirtualGamepadPanelViewController>(weak.lock());
      if (!self || !self->controllerSupport_ || !self->controller_) return;
      auto& support = *self->controllerSupport_;
      auto& controller = *self->controller_;
      switch (kind) {
        case FixedKind::kButton:
          press ? support.setButtonFlag(controller, flag)
                : support.clearButtonFlag(controller, flag);
          break;
        case FixedKind::kLeftTrigger:
          // The on-screen trigger has two positions: 255 is fully pulled and 0 released.
          support.updateLeftTrigger(controller, press ? 255 : 0);
          break;
        case FixedKind::kRightTrigger:
          support.updateRightTrigger(controller, press ? 255 : 0);
          break;
        default:
          return;
      }
      // The calls above only change the controller's record; this one sends it, so it has to come
      // last.
      support.updateFinished(controller);
    };
  };
  for (const FixedControl& fixed : fixedControls()) {
    auto found = fixedButtons_.find(fixed.identifier);
    // A row has no button when its item was absent, its frame unusable, or it is a stick.
    if (found == fixedButtons_.end()) continue;
    found->second->setDownAction(act(fixed.kind, fixed.flag, true));
    found->second->setUpAction(act(fixed.kind, fixed.flag, false));
  }
}

std::shared_ptr<VirtualGameButton> VirtualGamepadPanelViewController::buttonForIdentifier(
    const std::string& identifier) const {
  auto found = resolvedControlViewMap_.find(identifier);
  if (found == resolvedControlViewMap_.end()) return nullptr;
  // Sticks and direction controls are in the map too, but fail the cast and give null just like an
  // unknown identifier.
  return std::dynamic_pointer_cast<VirtualGameButton>(found->second);
}

std::vector<std::shared_ptr<ui::View>> VirtualGamepadPanelViewController::allControlViews() const {
  std::vector<std::shared_ptr<ui::View>> views;
  // A fixed button or stick is stored both in its own field and in the resolved map. The set keeps
  // the first occurrence, which gives the order: fixed buttons, plan buttons, sticks, then the
  // rest.
  std::set<const ui::View*> seen;
  auto add = [&](const std::shared_ptr<ui::View>& view) {
    if (view && seen.insert(view.get()).second) views.push_back(view);
  };
  for (const char* id : {"button_a", "button_b", "button_x", "button_y", "button_l1", "button_l2",
                         "button_r1", "button_r2", "dpad_up", "dpad_down", "dpad_left",
                         "dpad_right", "button_select", "button_start"}) {
    auto found = fixedButtons_.find(id);
    if (found != fixedButtons_.end()) add(found->second);
  }
  for (const auto& [id, view] : resolvedControlViewMap_) {
    if (std::dynamic_pointer_cast<VirtualGameButton>(view)) add(view);
  }
  add(leftSticker_);
  add(rightSticker_);
  for (const auto& [id, view] : resolvedControlViewMap_) add(view);
  return views;
}

// Looks at the controls alone: a drag on the mouse region doesn't count as holding one.
bool VirtualGamepadPanelViewController::anyControlHeld() const {
  for (const auto& view : allControlViews()) {
    if (auto button = std::dynamic_pointer_cast<VirtualGameButton>(view)) {
      if (button->holdsPress()) return true;
    } else if (auto stick = std::dynamic_pointer_cast<VirtualJoystickView>(view)) {
      if (stick->holdsTouch()) return true;
    } else if (auto pad = std::dynamic_pointer_cast<VirtualRuntimeDirectionControlView>(view)) {
      if (pad->holdsTouch()) return true;
    }
  }
  return false;
}

void VirtualGamepadPanelViewController::releaseHeldInput(bool dropActions) {
  // Collects whether the controller's record changed, so that several releases go out as one
  // state. With A and the left trigger held, the flag is cleared, the trigger set to 0, and a
  // single update follows the loop.
  bool gamepadChanged = false;
  for (const auto& view : allControlViews()) {
    if (auto pad = std::dynamic_pointer_cast<VirtualRuntimeDirectionControlView>(view)) {
      // These views send their own key releases, so they leave gamepadChanged alone.
      dropActions ? pad->detach() : pad->releaseAllDirections();
      continue;
    }
    if (auto stick = std::dynamic_pointer_cast<VirtualJoystickView>(view)) {
      // The compound assignment calls the stick even when the flag is already true; a
      // short-circuiting || would leave the second stick held.
      gamepadChanged |= stick->releaseHeldTouchWithoutSending();
      if (dropActions) stick->detach();
      continue;
    }
    auto button = std::dynamic_pointer_cast<VirtualGameButton>(view);
    if (!button) continue;
    if (std::dynamic_pointer_cast<VirtualRuntimeActionButton>(button)) {
      // Plan keys and mouse buttons send their own release.
      button->releaseHeldPress();
    } else if (button->forgetHeldPress() && controllerSupport_ && controller_) {
      // Gamepad buttons are undone in the record and sent once below.
      for (const FixedControl& fixed : fixedControls()) {
        auto found = fixedButtons_.find(fixed.identifier);
        // The button doesn't know its flag or trigger, so its table row is found by comparing the
        // stored pointer.
        if (found == fixedButtons_.end() || found->second != button) continue;
        if (fixed.kind == FixedKind::kButton) {
          controllerSupport_->clearButtonFlag(*controller_, fixed.flag);
        } else if (fixed.kind == FixedKind::kLeftTrigger) {
          controllerSupport_->updateLeftTrigger(*controller_, 0);
        } else if (fixed.kind == FixedKind::kRightTrigger) {
          controllerSupport_->updateRightTrigger(*controller_, 0);
        }
        gamepadChanged = true;
      }
    }
    // Comes after the release: dropped earlier, the up action of a held plan key would be gone and
    // its key would stay down.
    if (dropActions) button->dropActions();
  }
  if (gamepadChanged && controllerSupport_ && controller_) {
    controllerSupport_->updateFinished(*controller_);
  }
}

void VirtualGamepadPanelViewController::removeCurrentControls() {
  // Must precede the clearing below, because the release finds the views and their table rows
  // through these same containers.
  releaseHeldInput(/*dropActions=*/true);
  for (const auto& view : allControlViews()) view->removeFromSuperview();
  resolvedControlItemMap_.clear();
  resolvedControlViewMap_.clear();
  fixedButtons_.clear();
  leftSticker_.reset();
  rightSticker_.reset();
}

// ---------------------------------------------------------------------------------------------
// Opacity and auto-hide

void VirtualGamepadPanelViewController::updateControlVisualAlpha() {
  if (!isViewLoaded()) return;
  bool hiding = currentAutoHideEnabled_ && controlsHidden_;
  for (const auto& [identifier, view] : resolvedControlViewMap_) {
    auto found = resolvedControlItemMap_.find(identifier);
    // The defaults serve a view without an item: full opacity, and hidden along with the rest.
    double factor = 1.0;
    bool hidden = hiding;
    if (found != resolvedControlItemMap_.end()) {
      // The item's percentage and the panel's opacity multiply: 50 with 0.8 gives 0.4, and 150
      // counts as 100. An item at 0 is invisible, as the panel's lower bound of 0.2 doesn't apply
      // to it.
      factor = std::clamp<double>(found->second->alpha(), 0, 100) / 100.0;
      // An item that doesn't follow auto-hide stays visible while the others are hidden.
      hidden = hiding && found->second->followAutoHide();
    }
    view->setHidden(hidden);
    view->setAlpha(factor * currentButtonAlpha_);
  }
}

void VirtualGamepadPanelViewController::restartAutoHideTimerIfNeeded() {
  // The old timer is stopped first, so at most one is pending and a restart grants a full delay.
  // With auto-hide off, the call just stops it.
  if (autoHideTimer_) autoHideTimer_->invalidate();
  autoHideTimer_.reset();
  if (!currentAutoHideEnabled_) return;
  // Held weakly so that a pending timer doesn't keep the panel alive; if the panel is gone, firing
  // does nothing.
  std::weak_ptr<ui::ViewController> weak = shared_from_this();
  autoHideTimer_ = base::Timer::scheduledTimer(kAutoHideDelay, false, [weak](base::Timer&) {
    if (auto self = std::static_pointer_cast<VirtualGamepadPanelViewController>(weak.lock())) {
      self->autoHideTimerFired();
    }
  });
}

void VirtualGamepadPanelViewController::autoHideTimerFired() {
  autoHideTimer_.reset();
  if (!currentAutoHideEnabled_) return;
  // Controls stay visible while a finger holds one.
  if (anyControlHeld()) {
    // The hold is checked again after another full delay, so hiding can come up to one delay after
    // the finger lifts.
    restartAutoHideTimerIfNeeded();
    return;
  }
  controlsHidden_ = true;
  updateControlVisualAlpha();
}

void VirtualGamepadPanelViewController::notifyPanelInteraction() {
  // Controls and mouse region are given the same action for this, so an interaction with either
  // brings hidden controls back and starts the delay again.
  controlsHidden_ = false;
  updateControlVisualAlpha();
  restartAutoHideTimerIfNeeded();
}

}  // namespace farview

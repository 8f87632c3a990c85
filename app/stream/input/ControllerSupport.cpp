/*
 * Turns pad and mouse input into events for the host and passes the host's rumble back to the
 * pads. start numbers the pads already present and subscribes to device notifications; a pad that
 * gets a slot gets a Controller record. A pad report updates that record, then updateFinished
 * sends it whole as one event, while mouse input goes to the transport without a record. Locks
 * nest as startTapLock_, controllerStreamLock_, then a record's monitor; controllersLock_ is also
 * taken before a monitor. cleanup, not the destructor, lets go of held input and detaches the
 * handlers.
 */
#include "stream/input/ControllerSupport.h"

#include <cmath>
#include <mutex>

#include "base/Clock.h"
#include "base/DispatchQueue.h"
#include "base/NotificationCenter.h"
#include "stream/input/StreamInputCodes.h"
#include "stream/session/Log.h"
#include "stream/session/TransportLibrary.h"
#include "stream/settings/Settings.h"

namespace farview {

namespace {

// Clamps before scaling, so 1.5 counts as 1.0 and the cast stays in range; both ends have the same
// magnitude.
int16_t stickValue(float value) {
  // Truncated toward zero, as the host expects.
  return int16_t(std::clamp(value, -1.0f, 1.0f) * float(kStreamStickMax));
}

// A trigger has no negative side: -0.2 reads 0, and anything above 1.0 gives kStreamTriggerMax.
uint8_t triggerValue(float value) {
  return uint8_t(std::clamp(value, 0.0f, 1.0f) * float(kStreamTriggerMax));
}

// Gives 0, which callers take as switched off, both when there are no stored settings and when the
// value was never set.
int64_t storedOnscreenControls() {
  auto settings = Settings::getStoredSettings();
  return settings ? settings->onscreenControls().value_or(0) : 0;
}

}  // namespace

// Construction and start are separate because start uses weak_from_this, which is empty until a
// shared_ptr owns the object.
std::shared_ptr<ControllerSupport> ControllerSupport::initWithConfig(
    const StreamConfiguration& config, const std::shared_ptr<InputPresenceDelegate>& delegate) {
  auto support = std::make_shared<ControllerSupport>(config, delegate);
  support->start();
  return support;
}

ControllerSupport::ControllerSupport(const StreamConfiguration& config,
                                     const std::shared_ptr<InputPresenceDelegate>& delegate)
    : multiController_(config.multiController), presenceDelegate_(delegate) {
  player0osc_ = std::make_shared<Controller>();
  player0osc_->playerIndex = 0;
  // Read once, so a later change of the setting does not alter the masks this object sends;
  // getConnectedGamepadMask reads the setting afresh.
  oscEnabled_ = storedOnscreenControls() != 0;
}

ControllerSupport::~ControllerSupport() = default;

// Takes in the devices already connected, then listens for changes. A device that is announced
// again does no harm: assignController leaves a pad in its slot and registerMouseCallbacks skips a
// mouse it already lists.
void ControllerSupport::start() {
  Log(1, "Number of supported controllers connected: %d", getGamepadCount());
  Log(1, "Multi-controller: %d", int(multiController_));
  for (auto& gamepad : hid::Controller::controllers()) {
    if (!isSupportedGamepad(*gamepad)) continue;
    assignController(gamepad);
    registerControllerCallbacks(gamepad);
  }
  for (auto& mouse : hid::Mouse::mice()) registerMouseCallbacks(mouse);

  // Devices are announced on the main thread; each handler runs there.
  auto& center = base::NotificationCenter::defaultCenter();
  // The handlers hold only a weak reference, so the subscriptions do not keep this object alive
  // and a notification that comes after its end does nothing.
  std::weak_ptr<ControllerSupport> weak = weak_from_this();
  controllerConnectObserver_ = center.addObserver(
      hid::kControllerDidConnectNotification, nullptr, [weak](const base::Notification& n) {
        if (auto self = weak.lock()) {
          self->controllerConnected(std::static_pointer_cast<hid::Controller>(n.object));
        }
      });
  controllerDisconnectObserver_ = center.addObserver(
      hid::kControllerDidDisconnectNotification, nullptr, [weak](const base::Notification& n) {
        if (auto self = weak.lock()) {
          self->controllerDisconnected(std::static_pointer_cast<hid::Controller>(n.object));
        }
      });
  mouseConnectObserver_ = center.addObserver(
      hid::kMouseDidConnectNotification, nullptr, [weak](const base::Notification& n) {
        if (auto self = weak.lock()) {
          self->mouseConnected(std::static_pointer_cast<hid::Mouse>(n.object), true);
        }
      });
  mouseDisconnectObserver_ = center.addObserver(
      hid::kMouseDidDisconnectNotification, nullptr, [weak](const base::Notification& n) {
        if (auto self = weak.lock()) {
          self->mouseConnected(std::static_pointer_cast<hid::Mouse>(n.object), false);
        }
      });
  keyboardConnectObserver_ = center.addObserver(
      hid::kKeyboardDidConnectNotification, nullptr, [weak](const base::Notification&) {
        if (auto self = weak.lock()) self->keyboardChanged(true);
      });
  keyboardDisconnectObserver_ = center.addObserver(
      hid::kKeyboardDidDisconnectNotification, nullptr, [weak](const base::Notification&) {
        if (auto self = weak.lock()) self->keyboardChanged(false);
      });
}

// ---------------------------------------------------------------------------------------------
// Devices

bool ControllerSupport::isSupportedGamepad(const hid::Controller& gamepad) {
  return gamepad.profile() != hid::GamepadProfile::kNone;
}

int32_t ControllerSupport::getGamepadCount() {
  int32_t count = 0;
  for (auto& gamepad : hid::Controller::controllers()) count += isSupportedGamepad(*gamepad);
  return count;
}

bool ControllerSupport::hasKeyboardOrMouse() {
  return !hid::Mouse::mice().empty() || hid::Keyboard::isPresent();
}

// Works out the mask from settings and device counts alone, without slots, so it needs no
// instance. With one controller, bit 0 is set whatever is plugged in.
int32_t ControllerSupport::getConnectedGamepadMask(const StreamConfiguration& config) {
  int32_t mask = 1;
  if (config.multiController) {
    mask = 0;
    const int32_t count = getGamepadCount();
    // Fills bits from the lowest up, as assignController fills slots: three pads give 1 | 2 | 4 =
    // 7. The limit of 16 matches the 16-bit mask of an event.
    for (int32_t i = 0; i < count && i < 16; ++i) mask |= 1 << i;
  }
  const int64_t osc = storedOnscreenControls();
  if (osc != 0) {
    // Setting 1 gives way to a mouse or keyboard, so bit 0 is not added for it then. Other nonzero
    // settings add the bit unless absolute touch mode is on, which turns a mask of 0 into 1 when
    // no pad is connected.
    if (osc == 1 && hasKeyboardOrMouse()) return mask;
    auto settings = Settings::getStoredSettings();
    if (!(settings && settings->absoluteTouchMode())) mask |= 1;
  }
  return mask;
}

// Counts pads that hold a slot, whereas getGamepadCount counts every supported pad, with or
// without one.
uint32_t ControllerSupport::getConnectedGamepadCount() const {
  std::lock_guard guard(controllersLock_);
  return uint32_t(controllers_.size());
}

std::shared_ptr<Controller> ControllerSupport::controllerForSlot(int slot) const {
  std::lock_guard guard(controllersLock_);
  auto found = controllers_.find(slot);
  return found == controllers_.end() ? nullptr : found->second;
}

// Gives a pad the lowest free slot and a record that is complete before the map shows it. Finding
// the free bit and claiming it are separate steps, so calls must not run side by side.
void ControllerSupport::assignController(const std::shared_ptr<hid::Controller>& gamepad) {
  {
    // A pad that holds a slot keeps it; SDL may announce a pad twice.
    std::lock_guard guard(controllersLock_);
    for (auto& [slot, record] : controllers_) {
      std::lock_guard monitor(record->monitor());
      if (record->gamepad == gamepad) return;
    }
  }
  int slot = -1;
  // One bit per slot: with 0b101 in use, slot 0 is taken and slot 1 is chosen.
  const uint8_t used = controllerNumbers_.load();
  for (int n = 0; n < kMaxSlots; ++n) {
    if (!(used & (1u << n))) {
      slot = n;
      break;
    }
  }
  // With every slot taken the pad stays without a record. Its handlers are still registered, but
  // recordFor finds nothing for it, so its reports are dropped.
  if (slot < 0) return;
  controllerNumbers_.fetch_or(uint8_t(1u << slot));
  gamepad->setPlayerIndex(slot);

  // Slot 0 reuses the record made in the constructor, which outlives any pad, so rumble and
  // cleanup can reach it even when no pad holds the slot. Other slots start with a new record.
  std::shared_ptr<Controller> record = player0osc_;
  if (slot != 0) {
    record = std::make_shared<Controller>();
    record->playerIndex = slot;
  }
  auto low = HapticContext::createContextForLowFreqMotor(gamepad);
  auto high = HapticContext::createContextForHighFreqMotor(gamepad);
  {
    std::lock_guard monitor(record->monitor());
    // Set afresh for each pad, because the record of slot 0 may have served a pad with other
    // buttons. A combination is offered only for a button the pad lacks: with Options but no Home
    // button, only kEmulateHome remains.
    record->supportedEmulationFlags = Controller::kEmulateBack | Controller::kEmulateHome;
    if (gamepad->hasButtonOptions()) record->supportedEmulationFlags &= ~Controller::kEmulateBack;
    if (gamepad->hasButtonHome()) record->supportedEmulationFlags &= ~Controller::kEmulateHome;
    record->gamepad = gamepad;
    record->lowFreqMotor = std::move(low);
    record->highFreqMotor = std::move(high);
  }
  {
    std::lock_guard guard(controllersLock_);
    // The key is the index set on the pad above, the same one recordFor later looks up. Storing
    // comes last so that no reader finds a half-filled record.
    controllers_[gamepad->playerIndex()] = record;
  }
  Log(1, "Assigning controller index: %d", slot);
}

// Connects a pad's reports to the mapping for its profile. Needs the object to be owned by a
// shared_ptr, like start.
void ControllerSupport::registerControllerCallbacks(const std::shared_ptr<hid::Controller>& gamepad) {
  if (!gamepad) {
    Log(2, "Tried to register controller callbacks on NULL controller");
    return;
  }
  std::weak_ptr<ControllerSupport> weak = weak_from_this();
  // Without an Options button the mapping leaves Start alone, so Start has to come from the paused
  // handler as a timed tap. Registering this for other pads too would give them two sources for
  // Start.
  if (!gamepad->hasButtonOptions()) {
    gamepad->setPausedHandler([weak](hid::Controller& pad) {
      if (auto self = weak.lock()) self->pausePressed(pad);
    });
  }
  if (gamepad->profile() == hid::GamepadProfile::kExtended) {
    gamepad->setPreferredSystemGestureState(2);
    gamepad->setValueChangedHandler([weak](hid::Controller& pad) {
      if (auto self = weak.lock()) self->extendedMapping(pad);
    });
  } else if (gamepad->profile() == hid::GamepadProfile::kStandard) {
    gamepad->setValueChangedHandler([weak](hid::Controller& pad) {
      if (auto self = weak.lock()) self->standardMapping(pad);
    });
  }
}

// Undoes registerControllerCallbacks, including the gesture preference, which only extended pads
// had changed. Clearing a handler that was never set is harmless here.
void ControllerSupport::unregisterControllerCallbacks(
    const std::shared_ptr<hid::Controller>& gamepad) {
  gamepad->setPausedHandler(nullptr);
  if (gamepad->profile() == hid::GamepadProfile::kExtended) {
    gamepad->setPreferredSystemGestureState(0);
  }
  gamepad->setValueChangedHandler(nullptr);
}

void ControllerSupport::controllerConnected(const std::shared_ptr<hid::Controller>& gamepad) {
  Log(1, "Controller connected!");
  if (!gamepad || !isSupportedGamepad(*gamepad)) return;
  // The slot comes before the callbacks, so that the first report already finds its record.
  assignController(gamepad);
  registerControllerCallbacks(gamepad);
  updateAutoOnScreenControlMode();
  if (auto delegate = presenceDelegate_.lock()) delegate->gamepadPresenceChanged();
}

// Detaches the pad, frees its slot and tells the host that what it held is released. A pad that
// never had a slot skips the middle part, but the presence delegate is still told.
void ControllerSupport::controllerDisconnected(const std::shared_ptr<hid::Controller>& gamepad) {
  Log(1, "Controller disconnected!");
  if (!gamepad || !isSupportedGamepad(*gamepad)) return;
  unregisterControllerCallbacks(gamepad);
  std::shared_ptr<Controller> record;
  int64_t slot = -1;
  {
    std::lock_guard guard(controllersLock_);
    for (auto& [index, candidate] : controllers_) {
      std::lock_guard monitor(candidate->monitor());
      if (candidate->gamepad == gamepad) {
        record = candidate;
        slot = index;
        break;
      }
    }
  }
  if (record) {
    // Cleared before updateFinished, so that with several controllers the last event already
    // carries the mask without this pad: slots 0 and 1 give 3, and 3 without bit 1 leaves 1.
    controllerNumbers_.fetch_and(uint8_t(~(1u << record->playerIndex)));
    Log(1, "Unassigning controller index: %ld", long(record->playerIndex));
    std::shared_ptr<HapticContext> low, high;
    {
      std::lock_guard monitor(record->monitor());
      // The motors are moved out under the monitor but closed after it is released, so that
      // closing them does not hold up others who need the record. Each is taken only once.
      low = std::exchange(record->lowFreqMotor, nullptr);
      high = std::exchange(record->highFreqMotor, nullptr);
      record->gamepad = nullptr;
      // What the pad held is let go: the host would otherwise keep it (with one controller the
      // mask does not change when a pad leaves).
      record->clearInput();
    }
    if (low) low->cleanup();
    if (high) high->cleanup();
    // Sends the cleared state. The record leaves the map only afterwards; the local reference
    // keeps it alive until then.
    updateFinished(*record);
    std::lock_guard guard(controllersLock_);
    controllers_.erase(slot);
  }
  updateAutoOnScreenControlMode();
  if (auto delegate = presenceDelegate_.lock()) delegate->gamepadPresenceChanged();
}

void ControllerSupport::mouseConnected(const std::shared_ptr<hid::Mouse>& mouse, bool connected) {
  Log(1, connected ? "Mouse connected!" : "Mouse disconnected!");
  if (!mouse) return;
  if (connected) {
    registerMouseCallbacks(mouse);
  } else {
    // Has to come before the handlers are removed: releaseMouseButtons skips a button without a
    // handler, and the host would go on seeing it pressed.
    releaseMouseButtons(*mouse);
    unregisterMouseCallbacks(mouse);
  }
  updateAutoOnScreenControlMode();
  if (auto delegate = presenceDelegate_.lock()) delegate->mousePresenceChanged();
}

void ControllerSupport::keyboardChanged(bool connected) {
  Log(1, connected ? "Keyboard connected!" : "Keyboard disconnected!");
  updateAutoOnScreenControlMode();
}

// Acts only when no supported pad is connected and a mouse or keyboard is: it then sends one
// default event. The stream lock keeps that event from mixing with one from updateFinished.
void ControllerSupport::updateAutoOnScreenControlMode() {
  for (auto& gamepad : hid::Controller::controllers()) {
    if (isSupportedGamepad(*gamepad)) return;
  }
  if (!hasKeyboardOrMouse()) return;
  std::lock_guard stream(controllerStreamLock_);
  send({});
}

// ---------------------------------------------------------------------------------------------
// Pads

std::shared_ptr<Controller> ControllerSupport::recordFor(const hid::Controller& gamepad) const {
  // Finds a pad's record by its index, then checks that the record really belongs to this pad. The
  // result is a shared pointer, so it stays valid if the pad is unplugged during a report.
  std::lock_guard guard(controllersLock_);
  auto found = controllers_.find(gamepad.playerIndex());
  if (found == controllers_.end()) return nullptr;
  std::lock_guard monitor(found->second->monitor());
  // A pad without a slot has no record, whatever index it reports.
  return found->second->gamepad.get() == &gamepad ? found->second : nullptr;
}

namespace {

// The face buttons, the direction pad and the shoulders: what every profile has.
template <typename Button>
void mapCommonButtons(const hid::GamepadState& s, Button&& button) {
  button(s.a, kGamepadButtonA);
  button(s.b, kGamepadButtonB);
  button(s.x, kGamepadButtonX);
  button(s.y, kGamepadButtonY);
  button(s.up, kGamepadButtonUp);
  button(s.down, kGamepadButtonDown);
  button(s.left, kGamepadButtonLeft);
  button(s.right, kGamepadButtonRight);
  button(s.leftShoulder, kGamepadButtonLeftShoulder);
  button(s.rightShoulder, kGamepadButtonRightShoulder);
}

}  // namespace

// Rewrites the record from one snapshot of the pad, so that buttons, sticks and triggers belong to
// the same moment, and sends it once at the end. Every button is set or cleared on each report,
// changed or not, so the combination rules must bear repeated calls.
void ControllerSupport::extendedMapping(hid::Controller& gamepad) {
  auto record = recordFor(gamepad);
  if (!record) return;
  Controller& c = *record;
  const hid::GamepadState s = gamepad.state();
  auto button = [&](bool pressed, int32_t flag) {
    pressed ? setButtonFlag(c, flag) : clearButtonFlag(c, flag);
  };
  mapCommonButtons(s, button);
  if (gamepad.hasLeftThumbstickButton()) button(s.leftThumbstickButton, kGamepadButtonLeftStick);
  if (gamepad.hasRightThumbstickButton()) {
    button(s.rightThumbstickButton, kGamepadButtonRightStick);
  }
  // A pad without Options must not touch Back or Start here: clearing them on each report would
  // cut short the tap of pausePressed and any Back made from a combination.
  if (gamepad.hasButtonOptions()) {
    button(s.options, kGamepadButtonBack);
    button(s.menu, kGamepadButtonStart);
  }
  // Likewise, clearing Home for a pad that has no such button would end an emulated Home at once.
  if (gamepad.hasButtonHome()) button(s.home, kGamepadButtonHome);
  updateLeftStick(c, stickValue(s.leftX), stickValue(s.leftY));
  updateRightStick(c, stickValue(s.rightX), stickValue(s.rightY));
  updateTriggers(c, triggerValue(s.leftTrigger), triggerValue(s.rightTrigger));
  updateFinished(c);
}

// This profile reports only the common buttons; sticks and triggers keep the zeros they had.
void ControllerSupport::standardMapping(hid::Controller& gamepad) {
  auto record = recordFor(gamepad);
  if (!record) return;
  Controller& c = *record;
  const hid::GamepadState s = gamepad.state();
  auto button = [&](bool pressed, int32_t flag) {
    pressed ? setButtonFlag(c, flag) : clearButtonFlag(c, flag);
  };
  mapCommonButtons(s, button);
  updateFinished(c);
}

// Turns a single pause signal, which has no release of its own, into Start held for
// kStartTapDuration. The tap goes through the same rules as a real button: with the left shoulder
// held it gives Back instead, and the release ends that Back.
void ControllerSupport::pausePressed(hid::Controller& gamepad) {
  auto record = recordFor(gamepad);
  if (!record) return;
  std::weak_ptr<ControllerSupport> weak = weak_from_this();
  uint64_t generation;
  {
    std::lock_guard guard(startTapLock_);
    // Remembers which generation the tap belongs to. cleanup raises the number, so a tap begun at
    // 4 finds 5 on its next step and does nothing; cleanup has released Start itself by then.
    generation = startTapGeneration_;
  }
  auto step = [weak, record, generation](bool press) {
    auto self = weak.lock();
    if (!self) return;
    // Held for the whole step, so cleanup waits for a step in progress and then sees whatever it
    // pressed. It is not held during the sleep, which would block cleanup for the whole tap.
    std::lock_guard guard(self->startTapLock_);
    if (self->startTapGeneration_ != generation) return;
    press ? self->setButtonFlag(*record, kGamepadButtonStart)
          : self->clearButtonFlag(*record, kGamepadButtonStart);
    self->updateFinished(*record);
  };
  // Runs on a queue because the sleep would otherwise stall the thread that delivers pad reports.
  base::DispatchQueue::global(base::DispatchQueue::Priority::kHigh).async([step] {
    step(true);
    base::Clock::sleepFor(kStartTapDuration);
    step(false);
  });
}

// ---------------------------------------------------------------------------------------------
// Records

void ControllerSupport::updateLeftStick(Controller& controller, int16_t x, int16_t y) {
  // This and the setters below only store values; the host learns of them with the next
  // updateFinished, so a group of changes travels as one event.
  std::lock_guard monitor(controller.monitor());
  controller.lastLeftStickX = x;
  controller.lastLeftStickY = y;
}

void ControllerSupport::updateRightStick(Controller& controller, int16_t x, int16_t y) {
  std::lock_guard monitor(controller.monitor());
  controller.lastRightStickX = x;
  controller.lastRightStickY = y;
}

void ControllerSupport::updateLeftTrigger(Controller& controller, uint8_t left) {
  std::lock_guard monitor(controller.monitor());
  controller.lastLeftTrigger = left;
}

void ControllerSupport::updateRightTrigger(Controller& controller, uint8_t right) {
  std::lock_guard monitor(controller.monitor());
  controller.lastRightTrigger = right;
}

void ControllerSupport::updateTriggers(Controller& controller, uint8_t left, uint8_t right) {
  std::lock_guard monitor(controller.monitor());
  controller.lastLeftTrigger = left;
  controller.lastRightTrigger = right;
}

void ControllerSupport::setButtonFlag(Controller& controller, int32_t flags) {
  std::lock_guard monitor(controller.monitor());
  controller.lastButtonFlags |= flags;
  // Runs under the same hold of the monitor, so no event can carry the raw buttons before the
  // combination has been applied.
  pressedRule(controller, flags);
}

void ControllerSupport::clearButtonFlag(Controller& controller, int32_t flags) {
  std::lock_guard monitor(controller.monitor());
  controller.lastButtonFlags &= ~flags;
  releasedRule(controller, flags);
}

// Replaces a combination with Start by Back or Home. Start with the left shoulder gives Back; Home
// needs Start with the right shoulder or, where the pad has its own Back, Start with Back. Only
// the button just pressed is taken out of the flags: with the left shoulder held, pressing Start
// leaves the shoulder and Back set. Expects the caller to hold the monitor.
void ControllerSupport::pressedRule(Controller& c, int32_t pressed) {
  if (!(c.lastButtonFlags & kGamepadButtonStart)) return;
  const bool backAllowed = c.supportedEmulationFlags & Controller::kEmulateBack;
  const bool homeAllowed = c.supportedEmulationFlags & Controller::kEmulateHome;
  if (c.lastButtonFlags & kGamepadButtonLeftShoulder) {
    if (backAllowed) {
      c.lastButtonFlags |= kGamepadButtonBack;
      c.lastButtonFlags &= ~(pressed & (kGamepadButtonStart | kGamepadButtonLeftShoulder));
      c.emulatingButtonFlags |= Controller::kEmulateBack;
    }
    // The left shoulder decides the matter even where Back may not be emulated, so Home is not
    // tried while it is held.
    return;
  }
  if (!homeAllowed) return;
  if (backAllowed) {
    if (c.lastButtonFlags & kGamepadButtonRightShoulder) {
      c.lastButtonFlags |= kGamepadButtonHome;
      c.lastButtonFlags &= ~(pressed & (kGamepadButtonStart | kGamepadButtonRightShoulder));
      c.emulatingButtonFlags |= Controller::kEmulateHome;
    }
  } else if (c.lastButtonFlags & kGamepadButtonBack) {
    c.lastButtonFlags |= kGamepadButtonHome;
    c.lastButtonFlags &= ~(pressed & (kGamepadButtonStart | kGamepadButtonBack));
    c.emulatingButtonFlags |= Controller::kEmulateHome;
  }
}

// Ends an emulated button as soon as either half of its combination is let go. The emulating bits
// make sure that a real Back or Home is not cleared by releasing Start or a shoulder. Expects the
// monitor to be held.
void ControllerSupport::releasedRule(Controller& c, int32_t released) {
  if ((c.emulatingButtonFlags & Controller::kEmulateBack) &&
      (released & (kGamepadButtonStart | kGamepadButtonLeftShoulder))) {
    c.lastButtonFlags &= ~kGamepadButtonBack;
    c.emulatingButtonFlags &= ~Controller::kEmulateBack;
  }
  if (c.emulatingButtonFlags & Controller::kEmulateHome) {
    // Picks the same pair as pressedRule did: the right shoulder where Back is emulated, the real
    // Back otherwise. The two choices must stay in step, or Home would not end.
    const int32_t ends = (c.supportedEmulationFlags & Controller::kEmulateBack)
                             ? (kGamepadButtonStart | kGamepadButtonRightShoulder)
                             : (kGamepadButtonStart | kGamepadButtonBack);
    if (released & ends) {
      c.lastButtonFlags &= ~kGamepadButtonHome;
      c.emulatingButtonFlags &= ~Controller::kEmulateHome;
    }
  }
}

// Sends the record's whole current state, not a difference, so repeating it is harmless.
void ControllerSupport::updateFinished(Controller& controller) {
  // Taken before the monitor and kept until the event is sent, so that events leave in the order
  // in which their states were read.
  std::lock_guard stream(controllerStreamLock_);
  std::lock_guard monitor(controller.monitor());
  StreamControllerEvent event;
  if (multiController_) {
    event.controllerNumber = int16_t(controller.playerIndex);
    event.gamepadMask = int16_t(controllerNumbers_.load());
  } else {
    // With one controller, each pad speaks as number 0 whatever slot it holds.
    event.controllerNumber = 0;
    event.gamepadMask = 1;
  }
  // Keeps player 0 present without a pad in slot 0: a pad in slot 1 alone gives 2 | 1 = 3.
  if (oscEnabled_) event.gamepadMask |= 1;
  event.buttonFlags = int16_t(controller.lastButtonFlags);
  event.leftTrigger = controller.lastLeftTrigger;
  event.rightTrigger = controller.lastRightTrigger;
  event.leftStickX = controller.lastLeftStickX;
  event.leftStickY = controller.lastLeftStickY;
  event.rightStickX = controller.lastRightStickX;
  event.rightStickY = controller.lastRightStickY;
  send(event);
}

void ControllerSupport::send(const StreamControllerEvent& e) {
  transport().vivuv_send_multi_controller_event(e.controllerNumber, e.gamepadMask, e.buttonFlags,
                                                 e.leftTrigger, e.rightTrigger, e.leftStickX,
                                                 e.leftStickY, e.rightStickX, e.rightStickY);
}

// ---------------------------------------------------------------------------------------------
// Controller mice

void ControllerSupport::registerMouseCallbacks(const std::shared_ptr<hid::Mouse>& mouse) {
  // A second registration is ignored, so mice_ holds a mouse once and one removal is enough.
  if (std::find(mice_.begin(), mice_.end(), mouse) != mice_.end()) return;
  mice_.push_back(mouse);
  std::weak_ptr<ControllerSupport> weak = weak_from_this();
  mouse->setMouseMovedHandler([weak](hid::Mouse&, float dx, float dy) {
    if (auto self = weak.lock()) self->mouseMoved(dx, dy);
  });
  // The handlers capture the button number by value and no object, so they go on sending until
  // unregisterMouseCallbacks clears them.
  auto bind = [](hid::MouseButton& button, int32_t number) {
    button.setPressedChangedHandler([number](hid::MouseButton&, bool pressed) {
      transport().vivuv_send_mouse_button(
          pressed ? kStreamMouseButtonPress : kStreamMouseButtonRelease, number);
    });
  };
  bind(mouse->leftButton(), kStreamMouseButtonLeft);
  bind(mouse->middleButton(), kStreamMouseButtonMiddle);
  bind(mouse->rightButton(), kStreamMouseButtonRight);
  auto& auxiliary = mouse->auxiliaryButtons();
  // A mouse may have fewer than two extra buttons, and further ones are not forwarded.
  // releaseMouseButtons must use the same pairing of buttons and numbers.
  if (auxiliary.size() > 0) bind(auxiliary[0], kStreamMouseButtonX1);
  if (auxiliary.size() > 1) bind(auxiliary[1], kStreamMouseButtonX2);
}

void ControllerSupport::unregisterMouseCallbacks(const std::shared_ptr<hid::Mouse>& mouse) {
  mouse->setMouseMovedHandler(nullptr);
  mouse->leftButton().setPressedChangedHandler(nullptr);
  mouse->middleButton().setPressedChangedHandler(nullptr);
  mouse->rightButton().setPressedChangedHandler(nullptr);
  for (auto& button : mouse->auxiliaryButtons()) button.setPressedChangedHandler(nullptr);
  std::erase(mice_, mouse);
}

void ControllerSupport::releaseMouseButtons(hid::Mouse& mouse) {
  // Only buttons this object sends for, and only once: their handlers are ours while registered.
  auto release = [](hid::MouseButton& button, int32_t number) {
    if (button.isPressed() && button.hasPressedChangedHandler()) {
      transport().vivuv_send_mouse_button(kStreamMouseButtonRelease, number);
    }
  };
  release(mouse.leftButton(), kStreamMouseButtonLeft);
  release(mouse.middleButton(), kStreamMouseButtonMiddle);
  release(mouse.rightButton(), kStreamMouseButtonRight);
  auto& auxiliary = mouse.auxiliaryButtons();
  if (auxiliary.size() > 0) release(auxiliary[0], kStreamMouseButtonX1);
  if (auxiliary.size() > 1) release(auxiliary[1], kStreamMouseButtonX2);
}

// Scales a move and sends only whole steps. Truncation toward zero treats both directions alike: a
// sum of 1.7 sends 1 and keeps 0.7, while -1.7 sends -1 and keeps -0.7.
void ControllerSupport::mouseMoved(float dx, float dy) {
  // The host counts y downwards. Sums carry the fractions into the next report.
  accumulatedDeltaX_ = float(double(accumulatedDeltaX_) + double(dx) / kMouseDivisor);
  accumulatedDeltaY_ = float(double(accumulatedDeltaY_) + double(-dy) / kMouseDivisor);
  const double x = std::trunc(double(accumulatedDeltaX_));
  const double y = std::trunc(double(accumulatedDeltaY_));
  // A slow move sends nothing yet; its fractions stay in the sums until they add up to a step.
  if (x == 0 && y == 0) return;
  // Clamped first, because converting a double outside the range of int16_t is undefined.
  transport().vivuv_send_relative_mouse_pos(int16_t(std::clamp(x, -32768.0, 32767.0)),
                                            int16_t(std::clamp(y, -32768.0, 32767.0)));
  accumulatedDeltaX_ = float(double(accumulatedDeltaX_) - x);
  accumulatedDeltaY_ = float(double(accumulatedDeltaY_) - y);
}

// ---------------------------------------------------------------------------------------------
// Rumble and the end

void ControllerSupport::rumble(uint16_t controllerNumber, uint16_t lowFreqMotor,
                               uint16_t highFreqMotor) {
  // The map's lock is released before the motors are touched; the shared pointer keeps the record
  // alive meanwhile. A number without a record is ignored.
  std::shared_ptr<Controller> record;
  {
    std::lock_guard guard(controllersLock_);
    auto found = controllers_.find(controllerNumber);
    if (found != controllers_.end()) record = found->second;
  }
  // Player 0 has a record even when no pad holds the slot, and may have motors of its own there.
  if (!record && controllerNumber == 0 && oscEnabled_) record = player0osc_;
  if (!record) return;
  std::shared_ptr<HapticContext> low, high;
  std::shared_ptr<hid::DeviceHaptics> haptics;
  {
    std::lock_guard monitor(record->monitor());
    low = record->lowFreqMotor;
    high = record->highFreqMotor;
    // The reference must outlive the batch below; locals are destroyed in reverse order, so the
    // batch ends first.
    if (record->gamepad) haptics = record->gamepad->haptics();
  }
  // Both motors of the pad change in one call.
  hid::RumbleBatch batch(haptics ? haptics->channel() : nullptr);
  if (low) low->setMotorAmplitude(lowFreqMotor);
  if (high) high->setMotorAmplitude(highFreqMotor);
}

// Ends input in a fixed order: stop taps, release what is held, drop the observers, empty the
// slots, close the motors and detach the handlers. Releases must come first because they need the
// slot mask and the mouse handlers still in place.
void ControllerSupport::cleanup() {
  {
    std::lock_guard guard(startTapLock_);
    // From here a pending tap can no longer press Start again after the releases below.
    ++startTapGeneration_;
  }
  // Whatever a record holds is let go before the session closes.
  std::vector<std::shared_ptr<Controller>> records;
  {
    std::lock_guard guard(controllersLock_);
    for (auto& [slot, record] : controllers_) records.push_back(record);
  }
  // Without a pad in slot 0 this record is not in the map, yet it may hold input and needs its
  // release too.
  if (std::find(records.begin(), records.end(), player0osc_) == records.end()) {
    records.push_back(player0osc_);
  }
  for (auto& record : records) {
    bool held = false;
    {
      std::lock_guard monitor(record->monitor());
      // Checked before clearing, so that only a record with something to release costs an event.
      held = record->holdsInput();
      record->clearInput();
    }
    if (held) updateFinished(*record);
  }
  for (auto& mouse : std::vector(mice_)) releaseMouseButtons(*mouse);

  // Dropped before the slots are emptied, so that a pad connecting now is not given a new one.
  controllerConnectObserver_.reset();
  controllerDisconnectObserver_.reset();
  mouseConnectObserver_.reset();
  mouseDisconnectObserver_.reset();
  keyboardConnectObserver_.reset();
  keyboardDisconnectObserver_.reset();
  controllerNumbers_.store(0);

  std::map<int64_t, std::shared_ptr<Controller>> gone;
  {
    std::lock_guard guard(controllersLock_);
    // Emptied in one step; after this recordFor finds nothing, so a late pad report is dropped.
    // The motors are then closed without the map's lock.
    gone.swap(controllers_);
  }
  for (auto& [slot, record] : gone) {
    std::shared_ptr<HapticContext> low, high;
    {
      std::lock_guard monitor(record->monitor());
      low = std::exchange(record->lowFreqMotor, nullptr);
      high = std::exchange(record->highFreqMotor, nullptr);
    }
    if (low) low->cleanup();
    if (high) high->cleanup();
  }
  for (auto& gamepad : hid::Controller::controllers()) {
    if (isSupportedGamepad(*gamepad)) unregisterControllerCallbacks(gamepad);
  }
  // Walks a copy, because unregisterMouseCallbacks erases from mice_ and would invalidate the
  // loop's iterator.
  for (auto& mouse : std::vector(mice_)) unregisterMouseCallbacks(mouse);
}

}  // namespace farview

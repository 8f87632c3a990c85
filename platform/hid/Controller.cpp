/*
 * Turns SDL's pad events into a GamepadState and tells the pad's handler about changes. The
 * constructor reads what the pad has and its current values; afterwards GameControllers feeds
 * handleButton() and handleAxis(). A button change goes out at once, while an axis change sets a
 * flag that flushAxes() later turns into one notice, before the next button or at the end of the
 * turn. While the application is inactive the values are still tracked, but state() hides them.
 */
#include "hid/Controller.h"

#include <algorithm>
#include <cmath>

#include "hid/GameControllers.h"

namespace hid {

namespace {

float stickValue(int16_t raw, bool flip) {
  // SDL's range is lopsided: -32768 / 32767 is just below -1, so it is clamped.
  float v = std::clamp(float(raw) / 32767.0f, -1.0f, 1.0f);
  if (flip) v = -v;
  const float magnitude = std::fabs(v);
  if (magnitude < Controller::kStickDeadZone) return 0;
  // Subtracting the dead zone before scaling avoids a jump at its edge: raw 1310 reads 0 and 1311
  // barely above it, while raw 16384 gives (0.5 - 0.04) / 0.96, about 0.479.
  const float stretched =
      std::min(1.0f, (magnitude - Controller::kStickDeadZone) / (1.0f - Controller::kStickDeadZone));
  return std::copysign(stretched, v);
}

float triggerValue(int16_t raw) { return std::clamp(float(raw) / 32767.0f, 0.0f, 1.0f); }

// Returns null for a button that GamepadState has no field for; callers must skip it.
bool* buttonField(GamepadState& s, uint8_t button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return &s.a;
    case SDL_CONTROLLER_BUTTON_B: return &s.b;
    case SDL_CONTROLLER_BUTTON_X: return &s.x;
    case SDL_CONTROLLER_BUTTON_Y: return &s.y;
    case SDL_CONTROLLER_BUTTON_BACK: return &s.options;
    case SDL_CONTROLLER_BUTTON_GUIDE: return &s.home;
    case SDL_CONTROLLER_BUTTON_START: return &s.menu;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return &s.leftThumbstickButton;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return &s.rightThumbstickButton;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return &s.leftShoulder;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return &s.rightShoulder;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return &s.up;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return &s.down;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return &s.left;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return &s.right;
    default: return nullptr;
  }
}

void applyAxis(GamepadState& s, uint8_t axis, int16_t value) {
  switch (axis) {
    case SDL_CONTROLLER_AXIS_LEFTX: s.leftX = stickValue(value, false); break;
    // SDL counts down as positive; up is positive here.
    case SDL_CONTROLLER_AXIS_LEFTY: s.leftY = stickValue(value, true); break;
    case SDL_CONTROLLER_AXIS_RIGHTX: s.rightX = stickValue(value, false); break;
    case SDL_CONTROLLER_AXIS_RIGHTY: s.rightY = stickValue(value, true); break;
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT: s.leftTrigger = triggerValue(value); break;
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: s.rightTrigger = triggerValue(value); break;
    default: break;
  }
}

}  // namespace

std::vector<std::shared_ptr<Controller>> Controller::controllers() {
  return GameControllers::shared().controllers();
}

Controller::Controller(SDL_GameController* pad, SDL_JoystickID id) : pad_(pad), id_(id) {
  if (const char* name = SDL_GameControllerName(pad)) name_ = name;
  if (const char* path = SDL_GameControllerPath(pad)) nodePath_ = path;
  auto has = [pad](SDL_GameControllerButton b) { return SDL_GameControllerHasButton(pad, b); };
  auto hasAxis = [pad](SDL_GameControllerAxis a) { return SDL_GameControllerHasAxis(pad, a); };
  const bool sticks = hasAxis(SDL_CONTROLLER_AXIS_LEFTX) && hasAxis(SDL_CONTROLLER_AXIS_LEFTY) &&
                      hasAxis(SDL_CONTROLLER_AXIS_RIGHTX) && hasAxis(SDL_CONTROLLER_AXIS_RIGHTY);
  const bool triggers = hasAxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT) &&
                        hasAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
  profile_ = sticks && triggers ? GamepadProfile::kExtended : GamepadProfile::kStandard;
  // A standard pad keeps these flags false even if SDL knows the buttons, so its START press takes
  // the pause path in handleButton().
  if (profile_ == GamepadProfile::kExtended) {
    hasOptions_ = has(SDL_CONTROLLER_BUTTON_BACK);
    hasHome_ = has(SDL_CONTROLLER_BUTTON_GUIDE);
    hasLeftStickButton_ = has(SDL_CONTROLLER_BUTTON_LEFTSTICK);
    hasRightStickButton_ = has(SDL_CONTROLLER_BUTTON_RIGHTSTICK);
  }
  // Starting from the live values means that a button already held at connection is not announced
  // as a change later.
  for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
    if (bool* field = buttonField(state_, uint8_t(b))) {
      *field = SDL_GameControllerGetButton(pad, SDL_GameControllerButton(b)) != 0;
    }
  }
  for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) {
    applyAxis(state_, uint8_t(a), SDL_GameControllerGetAxis(pad, SDL_GameControllerAxis(a)));
  }
  if (SDL_GameControllerHasRumble(pad)) {
    rumble_ = std::make_shared<RumbleChannel>(pad);
    haptics_ = std::make_shared<DeviceHaptics>(rumble_);
  }
}

Controller::~Controller() {
  // The haptics object was given this channel and may be held elsewhere, so dropping rumble_ alone
  // would not end it. After disconnect() this is a second close().
  if (rumble_) rumble_->close();
}

GamepadState Controller::state() const {
  // state_ itself stays current meanwhile, so the true values are back as soon as the application
  // is.
  if (!GameControllers::shared().isApplicationActive()) return {};
  return state_;
}

void Controller::setPlayerIndex(int64_t index) {
  playerIndex_ = index;
  // After disconnect() the index is still stored, but there is no handle left to light.
  if (pad_) SDL_GameControllerSetPlayerIndex(pad_, int(index));
}

void Controller::handleButton(uint8_t button, bool down) {
  bool* field = buttonField(state_, button);
  if (!field) return;
  // Stick moves that arrived before this button go out first, with the button still in its old
  // state.
  flushAxes();
  if (*field == down) return;
  *field = down;
  if (button == SDL_CONTROLLER_BUTTON_START && !hasOptions_) {
    // Without an options button the menu button is a pause notice, read on its press only.
    if (down && paused_ && GameControllers::shared().isApplicationActive()) {
      auto self = shared_from_this();
      paused_(*this);
    }
    // Neither the press nor the release counts as a value change here, although state_.menu has
    // been updated.
    return;
  }
  fireValueChanged();
}

void Controller::handleAxis(uint8_t axis, int16_t value) {
  const GamepadState before = state_;
  applyAxis(state_, axis, value);
  // Comparing converted values drops noise: a move from raw 0 to 1000 stays in the dead zone,
  // reads 0 both times and raises no notice.
  if (!(state_ == before)) axesPending_ = true;
}

void Controller::flushAxes() {
  if (!axesPending_) return;
  // Cleared before the call, so a handler that leads back here does not send the same change
  // twice.
  axesPending_ = false;
  fireValueChanged();
}

void Controller::fireValueChanged() {
  if (!valueChanged_ || !GameControllers::shared().isApplicationActive()) return;
  // The handler may drop the last other reference to this pad.
  auto self = shared_from_this();
  // The handler may replace or clear valueChanged_ while it runs; the copy keeps the running
  // function alive.
  auto handler = valueChanged_;
  handler(*this);
}

// Calls the handler directly because fireValueChanged() would swallow the notice on going
// inactive. Pending axis moves are dropped, since this one call already shows the current values.
void Controller::activeChanged() {
  axesPending_ = false;
  if (!valueChanged_) return;
  auto self = shared_from_this();
  auto handler = valueChanged_;
  handler(*this);
}

void Controller::disconnect() {
  if (rumble_) rumble_->close();
  // A handler that captured its own pad's shared_ptr would otherwise keep the pad alive.
  valueChanged_ = nullptr;
  paused_ = nullptr;
  pad_ = nullptr;
}

}  // namespace hid

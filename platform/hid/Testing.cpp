/*
 * Provides virtual SDL pads and a scope that starts and clears the shared controller state around
 * a test. Inputs set on a pad go into SDL and reach the controllers when GameControllers pumps;
 * player index and rumble calls come back from SDL into the pad's record, where the test reads
 * them. The virtual pads need the SDL subsystem that the scope starts, so the scope should outlive
 * them.
 */
#include "hid/Testing.h"

#include <span>

#include "base/RunLoop.h"

namespace hid::testing {

struct VirtualPad::Record {
  // SDL calls back on the thread that asked for the rumble, which may not be the one reading the
  // record.
  mutable std::mutex mutex;
  int playerIndex = -1;
  bool rumbleFails = false;
  std::vector<std::pair<uint16_t, uint16_t>> rumbles;

  static void SDLCALL setPlayerIndex(void* self, int index) {
    auto* record = static_cast<Record*>(self);
    std::lock_guard guard(record->mutex);
    record->playerIndex = index;
  }
  static int SDLCALL rumble(void* self, Uint16 low, Uint16 high) {
    auto* record = static_cast<Record*>(self);
    std::lock_guard guard(record->mutex);
    // Recorded before the result is chosen, so refused calls are listed too. The -1 makes
    // RumbleChannel see a failed send.
    record->rumbles.emplace_back(low, high);
    return record->rumbleFails ? -1 : 0;
  }
};

ScopedControllers::ScopedControllers() {
  // Hints go first, because SDL reads joystick hints while the subsystem starts.
  GameControllers::setHints();
  ok_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  GameControllers::shared().setApplicationActive(true);
  GameControllers::shared().attach(base::RunLoop::main());
}

ScopedControllers::~ScopedControllers() {
  auto& pads = GameControllers::shared();
  pads.closeAll();
  pads.detach();
  pads.setApplicationActive(true);
  // mice() returns a copy, so disconnect() can erase from the real list during this loop.
  for (auto& mouse : Mouse::mice()) mouse->disconnect();
  Keyboard::setPresent(true);
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  // SDL counts subsystem starts, so only a start that succeeded is paired with a quit.
  if (ok_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

std::unique_ptr<VirtualPad> VirtualPad::attach(PadOptions options) {
  std::unique_ptr<VirtualPad> pad(new VirtualPad);
  pad->record_ = std::make_shared<Record>();
  pad->record_->rumbleFails = options.rumbleFails;
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = options.sticksAndTriggers ? SDL_CONTROLLER_AXIS_MAX : 0;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  uint32_t buttons = 0;
  // Covers the 15 buttons from A to the direction pad's right, a mask of 0x7FFF before the options
  // take some away.
  for (int b = 0; b <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT; ++b) buttons |= 1u << b;
  if (!options.back) buttons &= ~(1u << SDL_CONTROLLER_BUTTON_BACK);
  if (!options.guide) buttons &= ~(1u << SDL_CONTROLLER_BUTTON_GUIDE);
  if (!options.stickButtons) {
    buttons &= ~((1u << SDL_CONTROLLER_BUTTON_LEFTSTICK) | (1u << SDL_CONTROLLER_BUTTON_RIGHTSTICK));
  }
  desc.button_mask = buttons;
  pad->buttonMask_ = buttons;
  // Without axes: a pad of buttons and a direction pad only.
  desc.axis_mask = options.sticksAndTriggers ? (1u << SDL_CONTROLLER_AXIS_MAX) - 1 : 0;
  desc.name = options.name.c_str();
  // SDL keeps this raw pointer for its callbacks, so the record must live until the device is
  // detached.
  desc.userdata = pad->record_.get();
  desc.SetPlayerIndex = &Record::setPlayerIndex;
  // Left null, the callback's absence makes SDL report rumble as unsupported.
  if (options.rumble) desc.Rumble = &Record::rumble;
  pad->index_ = SDL_JoystickAttachVirtualEx(&desc);
  if (pad->index_ < 0) return nullptr;
  // Device indexes shift as pads come and go; the instance id stays with this pad, so later
  // lookups use it.
  pad->id_ = SDL_JoystickGetDeviceInstanceID(pad->index_);
  // Opened here as well, so that changes can be made before the loop opens the pad.
  pad->joystick_ = SDL_JoystickOpen(pad->index_);
  GameControllers::shared().requestPump();
  return pad;
}

VirtualPad::~VirtualPad() { detach(); }

std::shared_ptr<Controller> VirtualPad::controller() const {
  return GameControllers::shared().controller(id_);
}

// The joystick button number is the count of present buttons below this one. Start is 6 on a full
// pad, but 5 when Back is left out. A button the pad lacks is ignored.
void VirtualPad::setButtonQuietly(SDL_GameControllerButton button, bool down) {
  // SDL maps the pad's buttons, in order, onto the first joystick buttons.
  const uint32_t below = buttonMask_ & ((1u << button) - 1);
  if (joystick_ && (buttonMask_ & (1u << button))) {
    SDL_JoystickSetVirtualButton(joystick_, __builtin_popcount(below),
                                 down ? SDL_PRESSED : SDL_RELEASED);
  }
}

void VirtualPad::setAxisQuietly(SDL_GameControllerAxis axis, int16_t value) {
  // Axes need no such counting, since a pad has either all of them or none.
  if (joystick_) SDL_JoystickSetVirtualAxis(joystick_, axis, value);
}

void VirtualPad::setButton(SDL_GameControllerButton button, bool down) {
  setButtonQuietly(button, down);
  GameControllers::shared().requestPump();
}

void VirtualPad::setAxis(SDL_GameControllerAxis axis, int16_t value) {
  setAxisQuietly(axis, value);
  GameControllers::shared().requestPump();
}

void VirtualPad::detach() {
  // Makes a second call harmless, such as the destructor's after an explicit detach.
  if (!joystick_) return;
  SDL_JoystickClose(joystick_);
  joystick_ = nullptr;
  // The index may have moved as other pads came and went.
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == id_) {
      SDL_JoystickDetachVirtual(i);
      // Detaching changes the indexes, so the loop must not go on.
      break;
    }
  }
  GameControllers::shared().requestPump();
}

int VirtualPad::playerIndex() const {
  std::lock_guard guard(record_->mutex);
  return record_->playerIndex;
}

std::vector<std::pair<uint16_t, uint16_t>> VirtualPad::rumbles() const {
  std::lock_guard guard(record_->mutex);
  return record_->rumbles;
}

void VirtualPad::clearRumbles() {
  std::lock_guard guard(record_->mutex);
  record_->rumbles.clear();
}

// Calls dispatch() directly after the request, without waiting for the run loop to do it.
void pump() {
  auto& pads = GameControllers::shared();
  pads.requestPump();
  pads.dispatch({});
}

void resetHaptics(const Controller& pad) {
  if (auto haptics = pad.haptics()) haptics->channel()->reset();
}

// Gives 0 for a pad without haptics, the same as for one that has sent nothing yet.
uint64_t rumbleSends(const Controller& pad) {
  auto haptics = pad.haptics();
  return haptics ? haptics->channel()->sends() : 0;
}

}  // namespace hid::testing

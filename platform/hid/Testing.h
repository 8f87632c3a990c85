// Virtual game pads and mice for tests and benchmarks: SDL's virtual joysticks stand in for pads,
// with their player lights and motors observed through SDL's callbacks.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hid/Controller.h"
#include "hid/GameControllers.h"
#include "hid/Mouse.h"

namespace hid::testing {

// SDL's controller subsystem with the program's hints, and the pads served from RunLoop::main().
// At the end every pad and mouse is gone, the keyboard is present again and SDL is shut.
class ScopedControllers {
 public:
  ScopedControllers();
  ~ScopedControllers();
  ScopedControllers(const ScopedControllers&) = delete;
  ScopedControllers& operator=(const ScopedControllers&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

struct PadOptions {
  bool back = true;
  bool guide = true;
  bool stickButtons = true;
  bool sticksAndTriggers = true;  // false: a pad of the standard profile
  bool rumble = true;
  bool rumbleFails = false;       // SDL's rumble call reports an error
  std::string name = "virtual pad";
};

// One virtual pad. Changes may come from any thread; each asks the loop to pump SDL, as a device
// node's input would.
class VirtualPad {
 public:
  static std::unique_ptr<VirtualPad> attach(PadOptions options = {});
  ~VirtualPad();
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  int deviceIndex() const { return index_; }
  SDL_JoystickID instanceId() const { return id_; }
  // The open pad (after the loop has pumped the addition), or null.
  std::shared_ptr<Controller> controller() const;

  void setButton(SDL_GameControllerButton button, bool down);
  void setAxis(SDL_GameControllerAxis axis, int16_t value);
  // Changes the pad without asking the loop to pump (a caller wakes it another way).
  void setButtonQuietly(SDL_GameControllerButton button, bool down);
  void setAxisQuietly(SDL_GameControllerAxis axis, int16_t value);
  void detach();

  // What SDL asked of the pad.
  int playerIndex() const;
  std::vector<std::pair<uint16_t, uint16_t>> rumbles() const;
  void clearRumbles();

 private:
  struct Record;
  VirtualPad() = default;
  std::shared_ptr<Record> record_;
  int index_ = -1;
  SDL_JoystickID id_ = -1;
  SDL_Joystick* joystick_ = nullptr;
  uint32_t buttonMask_ = 0;
};

// Runs what SDL has for the pads now, as the loop's next turn would.
void pump();
// The pad's haptic engines lose their players and restart.
void resetHaptics(const Controller& pad);
// SDL rumble calls made for the pad, refreshes included.
uint64_t rumbleSends(const Controller& pad);

}  // namespace hid::testing

// Which keys the keyboard really has down, to check the keys believed held against. SDL's X11
// backend can lose a key's release (a burst of synthetic key events sent back to back), which
// would leave that key held for good; the X server itself still knows the key is up.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace desktop {

class KeyboardState {
 public:
  virtual ~KeyboardState() = default;
  // Of `held`, the keys that are up. Keys it cannot tell about count as down.
  virtual std::vector<SDL_Scancode> released(std::span<const SDL_Scancode> held) = 0;

  // The X server's keyboard, read on `x11Display` (a Display*); null without one.
  static std::unique_ptr<KeyboardState> x11(void* x11Display);
  // The X server's key code and direction of a window-system event that is a key event.
  static bool x11Key(const SDL_Event& event, uint32_t* code, bool* down);
};

}  // namespace desktop

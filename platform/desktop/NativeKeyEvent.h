// The display server's own key events. With window-system events enabled, SDL hands each on just
// before the key event it makes of it (if it makes one), which shows where a release that SDL's
// X11 backend dropped really was.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <optional>

namespace desktop {

struct NativeKeyEvent {
  uint32_t code = 0;  // the server's key code
  bool down = false;
  uint32_t time = 0;  // the server's time of it, in milliseconds
};

// The key event a window-system event carries from X11; none for any other event.
std::optional<NativeKeyEvent> nativeKeyEvent(const SDL_Event& event);

}  // namespace desktop

// What the window system paints in the program's window where nothing has been drawn yet: when
// the window is mapped, before its first frame is presented, and in the part a resize uncovers.
// Left alone, an X window made by SDL shows whatever was on the screen behind it (the desktop)
// until the first frame lands.
//
// Main thread only.
#pragma once

#include <SDL2/SDL.h>

#include "gfx/Color.h"

namespace desktop {

// Sets the window system's fill for `window` to `color` (opaque). False where the window system
// has no such fill (not X11) or the window's visual takes no direct colours.
bool setWindowBackdrop(SDL_Window* window, const gfx::Color& color);

}  // namespace desktop

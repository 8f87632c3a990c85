// What the window system paints in a window of the program's where nothing has been drawn yet:
// when the window is mapped, before its first frame is presented, and in the part a resize
// uncovers.
// Left alone, an X window made by SDL shows whatever was on the screen behind it (the desktop)
// until the first frame lands.
//
// Main thread only.
#pragma once

#include <SDL2/SDL.h>

#include "gfx/Color.h"

struct _XDisplay;  // Xlib's Display

namespace desktop {

// Sets the window system's fill for `window` to `color` (opaque). False where the window system
// has no such fill (not X11) or the window's visual takes no direct colours.
bool setWindowBackdrop(SDL_Window* window, const gfx::Color& color);

// The same for an X window of another toolkit's (the page engine's windows).
bool setX11WindowBackdrop(::_XDisplay* display, unsigned long window,
                          const gfx::Color& color);

}  // namespace desktop

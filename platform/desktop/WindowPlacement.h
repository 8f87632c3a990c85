// Moving and resizing the program's window in one step. SDL sends a window's new size and its new
// place as two requests; a window manager then shows the window at the new size in the old place
// (pushed about to keep it on the screen) before it moves it, and for those moments the desktop
// shows where the window is about to be.
//
// Main thread only.
#pragma once

#include <SDL2/SDL.h>

namespace desktop {

// Asks the window system to put `window`'s own area (inside the window manager's frame, whose
// left and top borders are given) at `area` in one request, the user still kept from resizing it.
// When `resizing`, the window's size is left free for the window manager to apply (a window of
// one fixed size is held to it); SDL_SetWindowSize fixes it again. False where the window system
// is not X11. SDL is not told: its own calls for the same place and size follow.
bool placeWindow(SDL_Window* window, const SDL_Rect& area, int borderLeft, int borderTop,
                 bool resizing);

}  // namespace desktop

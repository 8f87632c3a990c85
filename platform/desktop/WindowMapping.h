// Putting a window on the screen without waiting on the window manager for ever. SDL's X11
// backend maps a window and then blocks until the window system reports it mapped; a window
// manager that is starting at that moment may take the request and never act on it, and the
// window stays unmapped (and SDL waits) for good. Asked again, it maps the window.
//
// Main thread only.
#pragma once

#include <SDL2/SDL.h>

namespace desktop {

enum class MapResult {
  kMapped,     // on the screen (or about to be: the window system has mapped it)
  kNotMapped,  // asked, but not mapped within the time given
  kNotX11,     // another window system: SDL_ShowWindow maps the window its own way
};

// Asks the window system to map `window` (raised) and waits at most `seconds` for it to be
// mapped, asking again each time the window manager lets a while pass without acting on the last
// request (the first after `firstRetry` seconds, each next one twice as late, at most 1 s apart).
// Zero seconds asks once and looks once. The window system's report of the map is left queued,
// so SDL hears of it as usual; after kMapped, SDL_ShowWindow does not wait.
MapResult mapWindow(SDL_Window* window, double seconds, double firstRetry = 0.1);

}  // namespace desktop

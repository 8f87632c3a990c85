// What the window manager says of the program's window. Window managers unmap the windows of
// the virtual desktops not shown, as they do minimised ones, and SDL reports both as minimised;
// only the user's own minimising sends the application to the background.
#pragma once

#include <SDL2/SDL.h>

namespace desktop {

enum class MinimizedBy {
  kUnknown,  // no window manager that tells (or not X11): take the window system's word
  kUser,     // minimised (hidden on the desktop shown)
  kNobody,   // on another desktop, shaded, or not hidden at all
};

MinimizedBy whoMinimized(SDL_Window* window);

// Whether the event is the window manager changing the state of `window` or switching desktops:
// the answer of whoMinimized() may have changed.
bool isWindowManagerStateChange(const SDL_Event& event, SDL_Window* window);

}  // namespace desktop

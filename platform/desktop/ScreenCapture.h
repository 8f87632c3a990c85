// Reads back what the screen shows where a window is, windows of other toolkits placed over it
// included (the web pages of the program are GTK windows laid over the SDL window). X11 only.
#pragma once

#include <SDL2/SDL.h>

#include <optional>

#include "gfx/Image.h"

namespace desktop {

class ScreenCapture {
 public:
  // The screen's pixels over `window`'s area (clipped to the screen); nothing when the window is
  // not on an X11 screen or not mapped.
  static std::optional<gfx::Image> captureWindowArea(SDL_Window* window);
};

}  // namespace desktop

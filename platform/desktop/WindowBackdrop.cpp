/*
 * Turns a colour into a pixel value for the window's own visual and sets it as the X background,
 * which the server paints by itself. The SDL entry point only gets the X display and window out of
 * SDL and hands them to the other one.
 */
#include "desktop/WindowBackdrop.h"

#include <SDL2/SDL_syswm.h>

#include <bit>
#include <cmath>

namespace desktop {

namespace {

// `value` (0...1) scaled into the bits of `mask`.
unsigned long channel(double value, unsigned long mask) {
  // For a zero mask countr_zero gives the full width of the type, and shifting by that much is
  // undefined.
  if (!mask) return 0;
  const int shift = std::countr_zero(mask);
  const unsigned long top = mask >> shift;
  const double clamped = value < 0 ? 0 : value > 1 ? 1 : value;
  // With mask 0xF800, shift is 11 and top is 31, so 0.5 becomes lround(15.5) = 16, placed as
  // 0x8000.
  return (static_cast<unsigned long>(std::lround(clamped * double(top))) << shift) & mask;
}

}  // namespace

bool setWindowBackdrop(SDL_Window* window, const gfx::Color& color) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    return false;
  }
  return setX11WindowBackdrop(info.info.x11.display, info.info.x11.window, color);
}

bool setX11WindowBackdrop(Display* display, unsigned long xwindow, const gfx::Color& color) {
  XWindowAttributes attributes;
  if (!display || !xwindow || !XGetWindowAttributes(display, xwindow, &attributes) ||
      !attributes.visual ||
      (attributes.visual->c_class != TrueColor && attributes.visual->c_class != DirectColor)) {
    return false;
  }
  const Visual& visual = *attributes.visual;
  const unsigned long pixel = channel(color.red(), visual.red_mask) |
                              channel(color.green(), visual.green_mask) |
                              channel(color.blue(), visual.blue_mask);
  XSetWindowBackground(display, xwindow, pixel);
  // The window may be mapped already: what it shows changes now, not at its next exposure.
  XClearWindow(display, xwindow);
  XFlush(display);
  return true;
}

}  // namespace desktop

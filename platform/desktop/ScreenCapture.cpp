#include "desktop/ScreenCapture.h"

#include <SDL2/SDL_syswm.h>

#include <algorithm>
#include <bit>
#include <vector>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xutil.h>
#endif

namespace desktop {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// Xlib's default handler ends the process on any error; a window that went away between the
// questions below is not worth that.
int g_xError = 0;
int recordError(Display*, XErrorEvent* event) {
  g_xError = event->error_code;
  return 0;
}

uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  const int shift = std::countr_zero(mask);
  const unsigned long max = mask >> shift;
  return uint8_t(((pixel & mask) >> shift) * 255 / max);
}

std::optional<gfx::Image> capture(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
    return std::nullopt;
  }
  XWindowAttributes root;
  if (!XGetWindowAttributes(display, attributes.root, &root)) return std::nullopt;
  int x = 0;
  int y = 0;
  Window child;
  XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child);
  const int left = std::max(0, x);
  const int top = std::max(0, y);
  const int right = std::min(root.width, x + attributes.width);
  const int bottom = std::min(root.height, y + attributes.height);
  if (right <= left || bottom <= top) return std::nullopt;
  const int width = right - left;
  const int height = bottom - top;
  XImage* image = XGetImage(display, attributes.root, left, top, unsigned(width), unsigned(height),
                            AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
  for (int row = 0; row < height; ++row) {
    uint8_t* out = pixels.data() + size_t(row) * size_t(width) * 4;
    for (int col = 0; col < width; ++col, out += 4) {
      const unsigned long pixel = XGetPixel(image, col, row);
      out[0] = channel(pixel, image->blue_mask);
      out[1] = channel(pixel, image->green_mask);
      out[2] = channel(pixel, image->red_mask);
      out[3] = 255;
    }
  }
  XDestroyImage(image);
  return gfx::Image::fromPixels(width, height, pixels, size_t(width) * 4, 1);
}

}  // namespace
#endif

std::optional<gfx::Image> ScreenCapture::captureWindowArea(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (!window) return std::nullopt;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  Display* display = info.info.x11.display;
  XSync(display, False);
  g_xError = 0;
  auto previous = XSetErrorHandler(recordError);
  auto image = capture(display, info.info.x11.window);
  XSync(display, False);
  XSetErrorHandler(previous);
  if (g_xError) return std::nullopt;
  return image;
#else
  (void)window;
  return std::nullopt;
#endif
}

}  // namespace desktop

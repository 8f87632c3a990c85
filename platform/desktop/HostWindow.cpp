#include "desktop/HostWindow.h"

#include <algorithm>
#include <cmath>

#include "desktop/WindowMapping.h"
#include "desktop/WindowPlacement.h"

namespace desktop {

std::unique_ptr<HostWindow> HostWindow::create(const HostOptions& options, std::string* error) {
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
  // The window manager's frame is not known before the window is mapped; show() fits again.
  SDL_Rect frame = fittedFrame(options.portraitSize * options.scale, 0, {});
  SDL_Rect display;
  if (options.fullscreen && SDL_GetDisplayBounds(0, &display) == 0) {
    flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    // Made at the display's size too: without a window manager to apply full screen, the window
    // still covers the display.
    frame = display;
  }
  SDL_Window* window = SDL_CreateWindow("Farview", frame.x, frame.y, frame.w, frame.h, flags);
  if (!window) {
    if (error) *error = SDL_GetError();
    return nullptr;
  }
  auto host = std::unique_ptr<HostWindow>(new HostWindow(window, options));
  host->updateViewport();
  return host;
}

SDL_Rect HostWindow::fittedFrame(gfx::Size size, int display, const Borders& borders) {
  SDL_Rect usable;
  const bool known = display >= 0 && SDL_GetDisplayUsableBounds(display, &usable) == 0;
  if (known) {
    usable.x += borders.left;
    usable.y += borders.top;
    usable.w -= borders.left + borders.right;
    usable.h -= borders.top + borders.bottom;
  }
  if (!known || usable.w <= 0 || usable.h <= 0) {
    return {int(SDL_WINDOWPOS_CENTERED), int(SDL_WINDOWPOS_CENTERED),
            std::max(1, int(std::lround(size.width))), std::max(1, int(std::lround(size.height)))};
  }
  // Too big for the display: the same shape, as large as fits, so that every part of the
  // interface (a title bar's worth at the top included) can be reached.
  const double k = std::min({1.0, usable.w / size.width, usable.h / size.height});
  const int w = std::clamp(int(std::floor(size.width * k)), 1, usable.w);
  const int h = std::clamp(int(std::floor(size.height * k)), 1, usable.h);
  return {usable.x + (usable.w - w) / 2, usable.y + (usable.h - h) / 2, w, h};
}

HostWindow::HostWindow(SDL_Window* window, const HostOptions& options)
    : window_(window), options_(options) {
  // SDL starts text input with the video subsystem; an input method would then take keys meant
  // for the interface. It is on only while a text field has the focus.
  SDL_StopTextInput();
}

HostWindow::~HostWindow() {
  if (textInput_) SDL_StopTextInput();
  SDL_DestroyWindow(window_);
}

bool HostWindow::show(double wait) {
  // SDL_ShowWindow would wait for the map for as long as it takes; once the window is mapped, it
  // does not wait at all.
  if (!(SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) &&
      mapWindow(window_, wait) == MapResult::kNotMapped) {
    return false;
  }
  SDL_ShowWindow(window_);
  refitToFrame();
  SDL_RaiseWindow(window_);
  // Window managers focus a new window; without one (a bare X server) the keyboard would follow
  // the pointer and the window would never hear it has the focus.
  if (!(SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS)) SDL_SetWindowInputFocus(window_);
  updateViewport();
  return true;
}

void HostWindow::hide() {
  SDL_HideWindow(window_);
  // SDL leaves the request in Xlib's buffer until its next pump, which an ending program never
  // gets to.
  SDL_PumpEvents();
}

gfx::Size HostWindow::contentSize() const {
  return landscape_ ? options_.landscapeSize : options_.portraitSize;
}

void HostWindow::setLandscape(bool landscape) {
  if (landscape == landscape_) return;
  landscape_ = landscape;
  fit();
  updateViewport();
}

void HostWindow::fit() {
  if (options_.fullscreen) return;
  const SDL_Rect frame =
      fittedFrame(contentSize() * options_.scale, SDL_GetWindowDisplayIndex(window_), borders_);
  // SDL asks for the size and then for the place, and a window manager shows the window at its
  // new size in its old place in between, with the desktop showing where it is going. Where the
  // place is known, both go in one request first; SDL's own calls then find the window where they
  // ask for it (each waits until the window manager has acted, as it does anyway), keep SDL's
  // record of it, and fix the size again. The place goes first: SDL's resize moves the window to
  // the place it has on record.
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  if (frame.x != int(SDL_WINDOWPOS_CENTERED) &&
      placeWindow(window_, frame, borders_.left, borders_.top, w != frame.w || h != frame.h)) {
    SDL_SetWindowPosition(window_, frame.x, frame.y);
    SDL_SetWindowSize(window_, frame.w, frame.h);
    return;
  }
  SDL_SetWindowSize(window_, frame.w, frame.h);
  SDL_SetWindowPosition(window_, frame.x, frame.y);
}

void HostWindow::refitToFrame() {
  if (options_.fullscreen) return;
  Borders borders;
  if (SDL_GetWindowBordersSize(window_, &borders.top, &borders.left, &borders.bottom,
                               &borders.right) != 0 ||
      borders == borders_) {
    return;
  }
  borders_ = borders;
  fit();
  updateViewport();
}

void HostWindow::updateViewport() {
  int w = 0;
  int h = 0;
  int pw = 0;
  int ph = 0;
  SDL_GetWindowSize(window_, &w, &h);
  SDL_GetWindowSizeInPixels(window_, &pw, &ph);
  const Viewport viewport({double(w), double(h)}, {double(pw), double(ph)}, contentSize(),
                          options_.scale);
  if (viewport == viewport_) return;
  viewport_ = viewport;
  if (viewportHandler_) viewportHandler_(viewport_);
}

int HostWindow::refreshRate() const {
  SDL_DisplayMode mode;
  const int display = SDL_GetWindowDisplayIndex(window_);
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
    return mode.refresh_rate;
  }
  return 60;
}

void HostWindow::setRelativeMouseMode(bool on) {
  SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
}

void HostWindow::setTextInput(bool on, const gfx::Rect& caret) {
  if (on) {
    const gfx::Rect r = viewport_.windowFromPoints(caret);
    SDL_Rect rect{int(r.minX()), int(r.minY()), int(std::ceil(r.width())),
                  int(std::ceil(r.height()))};
    SDL_SetTextInputRect(&rect);
  }
  if (on == textInput_) return;
  textInput_ = on;
  if (on) {
    SDL_StartTextInput();
  } else {
    SDL_StopTextInput();
  }
}

gfx::Rect HostWindow::screenRectFromPoints(const gfx::Rect& rect) const {
  int x = 0;
  int y = 0;
  SDL_GetWindowPosition(window_, &x, &y);
  return viewport_.windowFromPoints(rect).offsetBy(x, y);
}

}  // namespace desktop

// The program's SDL window: portrait or landscape as the screen in front wants, at the sizes and
// scale of the options, or full screen with the interface fitted. It reports where the interface
// sits in it (the viewport) and applies relative mouse mode and text input for the interface.
//
// Main thread only; SDL's video subsystem must be up.
#pragma once

#include <SDL2/SDL.h>

#include <functional>
#include <memory>
#include <string>

#include "desktop/HostOptions.h"
#include "desktop/Viewport.h"
#include "gfx/Rect.h"

namespace desktop {

class HostWindow {
 public:
  // A hidden window in portrait; null with SDL's error when none can be made.
  static std::unique_ptr<HostWindow> create(const HostOptions& options, std::string* error);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  SDL_Window* sdlWindow() const { return window_; }
  uint32_t id() const { return SDL_GetWindowID(window_); }
  // How long show() waits for the window manager to map the window, asking it again meanwhile.
  static constexpr double kMapWait = 5;
  // Puts the window on the screen, raised and with the keyboard. False when the window manager
  // has not mapped it within `wait` seconds: it has been asked, SDL marks the window shown if it
  // maps it later, and show() asks once more.
  bool show(double wait = kMapWait);
  // Takes the window off the screen now (the request reaches the window system before return).
  void hide();

  bool isLandscape() const { return landscape_; }
  // Turns the window: its size becomes the orientation's (or, full screen, the interface is
  // fitted anew). The viewport handler hears of the new interface size at once; the window's own
  // size may follow a little later, when the window manager has applied it.
  void setLandscape(bool landscape);
  // The interface's size in points for the current orientation.
  gfx::Size contentSize() const;

  // Where the interface is in the window now.
  const Viewport& viewport() const { return viewport_; }
  // Called whenever the viewport changes.
  void setViewportHandler(std::function<void(const Viewport&)> handler) {
    viewportHandler_ = std::move(handler);
  }
  // Reads the window's sizes again (after SDL reports a resize).
  void updateViewport();
  // Fits the window again when the window manager's frame around it has changed (it becomes
  // known only once the window is mapped), so that the frame too stays on the display. Cheap
  // when nothing changed: call it on every window event.
  void refitToFrame();

  // The display's refresh rate, 60 when it does not say.
  int refreshRate() const;

  void setRelativeMouseMode(bool on);
  // Text input (and the input method) on while the interface takes text; `caret` (points) places
  // the input method's window.
  void setTextInput(bool on, const gfx::Rect& caret = {});
  bool isTextInputOn() const { return textInput_; }

  // Where the window's interface area is on the screen, in the window system's coordinates: for
  // placing other windows (web pages) over it.
  gfx::Rect screenRectFromPoints(const gfx::Rect& rect) const;

 private:
  HostWindow(SDL_Window* window, const HostOptions& options);
  struct Borders {
    int top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const Borders&) const = default;
  };
  // Where a window of `size` pixels goes on `display`: shrunk to the display's usable area less
  // the window manager's `borders`, keeping its shape, and centred in it. The result is the
  // window's own area, inside the borders.
  static SDL_Rect fittedFrame(gfx::Size size, int display, const Borders& borders);
  // Places the window by fittedFrame for the current orientation and borders.
  void fit();

  SDL_Window* window_;
  HostOptions options_;
  bool landscape_ = false;
  Borders borders_;  // the frame the last fit allowed for
  Viewport viewport_;
  std::function<void(const Viewport&)> viewportHandler_;
  bool textInput_ = false;
};

}  // namespace desktop

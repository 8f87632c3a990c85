#include "desktop/WindowPlacement.h"

#include <SDL2/SDL_syswm.h>

#include <algorithm>

// Last: Xlib's macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace desktop {

namespace {

// The window manager hints of the Motif toolkit, which window managers read for what a user may
// do with a window: flags, functions, decorations, input mode, status.
constexpr long kMotifHintsFunctions = 1L << 0;
constexpr long kMotifHintsDecorations = 1L << 1;
constexpr long kMotifFunctionMove = 1L << 2;
constexpr long kMotifFunctionMinimize = 1L << 3;
constexpr long kMotifFunctionClose = 1L << 5;

// Says that a user may move, minimise and close the window, not resize it (its size is the
// program's to set): a window manager then keeps the window's frame as it is while the size hints
// below are left free for a moment, with no resize handle coming and going. Decorations stay as
// SDL set them.
void keepUserFromResizing(Display* display, ::Window window) {
  const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  long hints[5] = {0, 0, 1, 0, 0};
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, motif, 0, 5, False, motif, &type, &format, &count,
                         &after, &data) == Success &&
      data && format == 32) {
    const long* old = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i < std::min(count, 5UL); ++i) hints[i] = old[i];
  }
  if (data) XFree(data);
  const long functions = kMotifFunctionMove | kMotifFunctionMinimize | kMotifFunctionClose;
  if ((hints[0] & kMotifHintsFunctions) && hints[1] == functions) return;
  if (!(hints[0] & kMotifHintsDecorations)) {
    hints[0] |= kMotifHintsDecorations;
    hints[2] = 1;
  }
  hints[0] |= kMotifHintsFunctions;
  hints[1] = functions;
  XChangeProperty(display, window, motif, motif, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(hints), 5);
}

// Leaves the window's size free in its size hints: no minimum, no maximum.
void setFreeSize(Display* display, ::Window window) {
  XSizeHints* hints = XAllocSizeHints();
  if (!hints) return;
  long supplied = 0;
  if (XGetWMNormalHints(display, window, hints, &supplied) &&
      (hints->flags & (PMinSize | PMaxSize))) {
    hints->flags &= ~(PMinSize | PMaxSize);
    XSetWMNormalHints(display, window, hints);
  }
  XFree(hints);
}

}  // namespace

bool placeWindow(SDL_Window* window, const SDL_Rect& area, int borderLeft, int borderTop,
                 bool resizing) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    return false;
  }
  Display* display = info.info.x11.display;
  const ::Window xwindow = info.info.x11.window;
  // A window of one fixed size says so in its size hints, and a window manager keeps to them: it
  // resizes the window (in its old place, pushed onto the screen) as soon as they change, and
  // holds a request of another size to them. So the hints are left free for the request; SDL
  // fixes them at the new size once the window has it.
  const int w = std::max(1, area.w), h = std::max(1, area.h);
  keepUserFromResizing(display, xwindow);
  if (resizing) setFreeSize(display, xwindow);
  XMoveResizeWindow(display, xwindow, area.x - borderLeft, area.y - borderTop, unsigned(w),
                    unsigned(h));
  XFlush(display);
  return true;
}

}  // namespace desktop

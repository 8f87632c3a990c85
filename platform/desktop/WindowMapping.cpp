#include "desktop/WindowMapping.h"

#include <SDL2/SDL_syswm.h>
#include <poll.h>

#include <algorithm>
#include <cmath>

#include "base/Clock.h"

namespace desktop {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

constexpr double kLongestRetry = 1.0;

struct MapWatch {
  Window window = 0;
  bool mapped = false;
};

// Looks at the queued events and takes none: SDL's pump, and SDL_ShowWindow's own wait for the
// map, still find the report there.
Bool noteMap(Display*, XEvent* event, XPointer arg) {
  auto* watch = reinterpret_cast<MapWatch*>(arg);
  if (event->type == MapNotify && event->xmap.window == watch->window) watch->mapped = true;
  return False;
}

// Whether a report of the map has arrived (reads what the server has sent, without blocking).
bool mapReported(Display* display, Window window) {
  MapWatch watch{window};
  XEvent unused;
  XCheckIfEvent(display, &unused, noteMap, reinterpret_cast<XPointer>(&watch));
  return watch.mapped;
}

bool isMapped(Display* display, Window window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state != IsUnmapped;
}

// Waits until the server sends something or `seconds` pass.
void waitForServer(Display* display, double seconds) {
  pollfd connection{ConnectionNumber(display), POLLIN, 0};
  poll(&connection, 1, std::max(1, int(std::ceil(seconds * 1000))));
}

}  // namespace

MapResult mapWindow(SDL_Window* window, double seconds, double firstRetry) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 ||
      !info.info.x11.display) {
    return MapResult::kNotX11;
  }
  Display* display = info.info.x11.display;
  const Window xwindow = info.info.x11.window;
  // Mapped already: asking would bring no report of it.
  if (isMapped(display, xwindow)) return MapResult::kMapped;
  const double end = base::Clock::realNow() + std::max(0.0, seconds);
  double retry = std::max(0.001, firstRetry);
  for (;;) {
    XMapRaised(display, xwindow);
    XFlush(display);
    const double askAgain = std::min(end, base::Clock::realNow() + retry);
    for (;;) {
      if (mapReported(display, xwindow)) return MapResult::kMapped;
      const double left = askAgain - base::Clock::realNow();
      if (left <= 0) break;
      waitForServer(display, left);
    }
    // One look at the window itself, in case the report was missed.
    if (isMapped(display, xwindow)) return MapResult::kMapped;
    if (base::Clock::realNow() >= end) return MapResult::kNotMapped;
    retry = std::min(retry * 2, kLongestRetry);
  }
}

#else

MapResult mapWindow(SDL_Window*, double, double) { return MapResult::kNotX11; }

#endif

}  // namespace desktop

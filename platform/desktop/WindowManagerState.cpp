/*
 * Reads the properties a window manager keeps on the window and on the root window to tell a
 * window the user minimised from one that is merely on another desktop. The event test picks out
 * changes of those same properties, so a caller can ask again only when the answer may differ.
 * Nothing is remembered between calls: each answer is read afresh from the X server.
 */
#include "desktop/WindowManagerState.h"

#include <SDL2/SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#endif

#include <algorithm>
#include <optional>
#include <vector>

namespace desktop {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

struct X11Window {
  Display* display = nullptr;
  Window window = 0;
};

std::optional<X11Window> x11WindowOf(SDL_Window* window) {
  if (!window) return std::nullopt;
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo reads the version the caller was built with and fails if it is not filled
  // in.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 ||
      !info.info.x11.display) {
    return std::nullopt;
  }
  // The display is SDL's own connection, so nothing here may close it.
  return X11Window{info.info.x11.display, info.info.x11.window};
}

// A property of 32-bit items (atoms, cardinals); empty when it is not there.
std::vector<unsigned long> property(Display* display, Window window, const char* name,
                                    Atom type) {
  std::vector<unsigned long> items;
  // True asks for an existing atom only: a name no client has interned gives None, and then no
  // window can have the property.
  const Atom atom = XInternAtom(display, name, True);
  if (atom == 0) return items;
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, atom, 0, 1024, False, type, &actualType, &format,
                         &count, &after, &data) == Success &&
      data && format == 32 && actualType == type) {
    // Xlib hands 32-bit items as longs.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    items.assign(values, values + count);
  }
  if (data) XFree(data);
  return items;
}

bool contains(const std::vector<unsigned long>& items, Atom atom) {
  return atom != 0 && std::find(items.begin(), items.end(), atom) != items.end();
}

}  // namespace

MinimizedBy whoMinimized(SDL_Window* sdlWindow) {
  const auto x = x11WindowOf(sdlWindow);
  if (!x) return MinimizedBy::kUnknown;
  Display* display = x->display;
  const Window root = DefaultRootWindow(display);
  const Atom hidden = XInternAtom(display, "_NET_WM_STATE_HIDDEN", True);
  // Support is checked first because a missing hidden state means something only if the window
  // manager sets that state at all. Without this, a window manager that does not know it would
  // always give kNobody.
  if (!contains(property(display, root, "_NET_SUPPORTED", XA_ATOM), hidden)) {
    return MinimizedBy::kUnknown;
  }
  if (!contains(property(display, x->window, "_NET_WM_STATE", XA_ATOM), hidden)) {
    return MinimizedBy::kNobody;
  }
  // Some window managers also mark the windows of the desktops not shown hidden.
  const auto desktop = property(display, x->window, "_NET_WM_DESKTOP", XA_CARDINAL);
  // A hidden window on desktop 1 while desktop 0 is shown gives kNobody. If either property is
  // missing, the hidden state alone decides and the answer is kUser.
  const auto current = property(display, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
  constexpr unsigned long kAllDesktops = 0xFFFFFFFF;
  if (!desktop.empty() && !current.empty() && desktop[0] != kAllDesktops &&
      desktop[0] != current[0]) {
    return MinimizedBy::kNobody;
  }
  return MinimizedBy::kUser;
}

bool isWindowManagerStateChange(const SDL_Event& event, SDL_Window* sdlWindow) {
  if (event.type != SDL_SYSWMEVENT || !event.syswm.msg ||
      event.syswm.msg->subsystem != SDL_SYSWM_X11) {
    return false;
  }
  const XEvent& e = event.syswm.msg->msg.x11.event;
  if (e.type != PropertyNotify) return false;
  const auto x = x11WindowOf(sdlWindow);
  // Window ids and atoms mean something only on their own server, so an event from another
  // connection is turned away before they are compared.
  if (!x || e.xproperty.display != x->display) return false;
  // Xlib keeps the atoms it has interned: no round trip.
  auto is = [&](const char* name) { return e.xproperty.atom == XInternAtom(x->display, name, True); };
  if (e.xproperty.window == x->window) return is("_NET_WM_STATE") || is("_NET_WM_DESKTOP");
  // The current desktop is a property of the root window, and X reports its changes only to a
  // client that has selected PropertyChangeMask there.
  return e.xproperty.window == DefaultRootWindow(x->display) && is("_NET_CURRENT_DESKTOP");
}

#else

MinimizedBy whoMinimized(SDL_Window*) { return MinimizedBy::kUnknown; }
bool isWindowManagerStateChange(const SDL_Event&, SDL_Window*) { return false; }

#endif

}  // namespace desktop

#include "desktop/KeyboardState.h"

#include <SDL2/SDL_syswm.h>

#include <algorithm>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#endif

namespace desktop {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// The X keysym of SDL's key for a scancode in the current layout, or 0. SDL takes its key codes
// from the same layout, so the keysym leads back to the key's X keycode.
KeySym keysymOf(SDL_Scancode scancode) {
  const SDL_Keycode sym = SDL_GetKeyFromScancode(scancode);
  switch (sym) {
    case SDLK_RETURN:
      return XK_Return;
    case SDLK_ESCAPE:
      return XK_Escape;
    case SDLK_BACKSPACE:
      return XK_BackSpace;
    case SDLK_TAB:
      return XK_Tab;
    case SDLK_DELETE:
      return XK_Delete;
    case SDLK_LSHIFT:
      return XK_Shift_L;
    case SDLK_RSHIFT:
      return XK_Shift_R;
    case SDLK_LCTRL:
      return XK_Control_L;
    case SDLK_RCTRL:
      return XK_Control_R;
    case SDLK_LALT:
      return XK_Alt_L;
    case SDLK_RALT:
      return XK_Alt_R;
    case SDLK_LGUI:
      return XK_Super_L;
    case SDLK_RGUI:
      return XK_Super_R;
    case SDLK_CAPSLOCK:
      return XK_Caps_Lock;
    case SDLK_LEFT:
      return XK_Left;
    case SDLK_RIGHT:
      return XK_Right;
    case SDLK_UP:
      return XK_Up;
    case SDLK_DOWN:
      return XK_Down;
    case SDLK_HOME:
      return XK_Home;
    case SDLK_END:
      return XK_End;
    case SDLK_PAGEUP:
      return XK_Page_Up;
    case SDLK_PAGEDOWN:
      return XK_Page_Down;
    case SDLK_INSERT:
      return XK_Insert;
    default:
      break;
  }
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return XK_F1 + KeySym(sym - SDLK_F1);
  if (sym & SDLK_SCANCODE_MASK) return 0;
  // Characters: Latin-1 keysyms are the code points, the rest Unicode keysyms.
  if (sym >= 0x20 && sym < 0x100) return KeySym(sym);
  if (sym >= 0x100) return 0x1000000 | KeySym(sym);
  return 0;
}

class X11KeyboardState : public KeyboardState {
 public:
  explicit X11KeyboardState(Display* display) : display_(display) {}

  std::vector<SDL_Scancode> released(std::span<const SDL_Scancode> held) override {
    std::vector<SDL_Scancode> up;
    char keys[32] = {};
    if (held.empty() || !XQueryKeymap(display_, keys)) return up;
    // The keysyms of the keys down, in every group: a keysym can sit on more than one key, so a
    // key counts as up only when no key down has its keysym.
    std::vector<KeySym> down;
    for (int code = 8; code < 256; ++code) {
      if (!(keys[code / 8] & (1 << (code % 8)))) continue;
      for (unsigned group = 0; group < 4; ++group) {
        for (unsigned level = 0; level < 2; ++level) {
          const KeySym sym = XkbKeycodeToKeysym(display_, KeyCode(code), group, level);
          if (sym != NoSymbol) down.push_back(sym);
        }
      }
    }
    for (SDL_Scancode scancode : held) {
      const KeySym keysym = keysymOf(scancode);
      if (keysym == 0) continue;
      if (std::find(down.begin(), down.end(), keysym) == down.end()) up.push_back(scancode);
    }
    return up;
  }

 private:
  Display* display_;
};

}  // namespace

std::unique_ptr<KeyboardState> KeyboardState::x11(void* x11Display) {
  if (!x11Display) return nullptr;
  return std::make_unique<X11KeyboardState>(static_cast<Display*>(x11Display));
}

bool KeyboardState::x11Key(const SDL_Event& event, uint32_t* code, bool* down) {
  if (event.type != SDL_SYSWMEVENT || !event.syswm.msg ||
      event.syswm.msg->subsystem != SDL_SYSWM_X11) {
    return false;
  }
  const XEvent& x = event.syswm.msg->msg.x11.event;
  if (x.type != KeyPress && x.type != KeyRelease) return false;
  *code = x.xkey.keycode;
  *down = x.type == KeyPress;
  return true;
}
#else
std::unique_ptr<KeyboardState> KeyboardState::x11(void*) { return nullptr; }
bool KeyboardState::x11Key(const SDL_Event&, uint32_t*, bool*) { return false; }
#endif

}  // namespace desktop

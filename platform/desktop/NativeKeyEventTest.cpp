#include "desktop/NativeKeyEvent.h"

#include <gtest/gtest.h>

// Last: Xlib's macros (None, True...) would break the headers above.
#include <SDL2/SDL_syswm.h>

namespace desktop {
namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
TEST(NativeKeyEventTest, OnlyTheServersKeyEventsAreKeyEvents) {
  struct Case {
    const char* what;
    SDL_SYSWM_TYPE subsystem;
    int xType;
    bool isKey;
    bool down;
  };
  const Case cases[] = {
      {"a press", SDL_SYSWM_X11, KeyPress, true, true},
      {"a release", SDL_SYSWM_X11, KeyRelease, true, false},
      {"a button press", SDL_SYSWM_X11, ButtonPress, false, false},
      {"a focus change", SDL_SYSWM_X11, FocusOut, false, false},
      {"another window system", SDL_SYSWM_WAYLAND, KeyPress, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SDL_SysWMmsg msg{};
    msg.subsystem = c.subsystem;
    msg.msg.x11.event.type = c.xType;
    msg.msg.x11.event.xkey.keycode = 50;
    SDL_Event event{};
    event.type = SDL_SYSWMEVENT;
    event.syswm.msg = &msg;
    const auto key = nativeKeyEvent(event);
    ASSERT_EQ(key.has_value(), c.isKey);
    if (!key) continue;
    EXPECT_EQ(key->code, 50u);
    EXPECT_EQ(key->down, c.down);
  }
  // Not a window-system event, or one without its message.
  SDL_Event keyDown{};
  keyDown.type = SDL_KEYDOWN;
  EXPECT_FALSE(nativeKeyEvent(keyDown));
  SDL_Event empty{};
  empty.type = SDL_SYSWMEVENT;
  EXPECT_FALSE(nativeKeyEvent(empty));
}
#endif

}  // namespace
}  // namespace desktop

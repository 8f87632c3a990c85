#include "desktop/NativeKeyEvent.h"

#include <SDL2/SDL_syswm.h>

namespace desktop {

std::optional<NativeKeyEvent> nativeKeyEvent(const SDL_Event& event) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (event.type != SDL_SYSWMEVENT || !event.syswm.msg ||
      event.syswm.msg->subsystem != SDL_SYSWM_X11) {
    return std::nullopt;
  }
  const XEvent& x = event.syswm.msg->msg.x11.event;
  if (x.type != KeyPress && x.type != KeyRelease) return std::nullopt;
  return NativeKeyEvent{uint32_t(x.xkey.keycode), x.type == KeyPress, uint32_t(x.xkey.time)};
#else
  (void)event;
  return std::nullopt;
#endif
}

}  // namespace desktop

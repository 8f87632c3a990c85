#include "desktop/SdlEventSource.h"

#include <SDL2/SDL_syswm.h>

#include <algorithm>
#include <array>
#include <chrono>

namespace desktop {

namespace {

int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What SDL allocated for an event and leaves to whoever takes it off the queue.
void freeEventText(SDL_Event& event) {
  switch (event.type) {
    case SDL_TEXTEDITING_EXT:
      SDL_free(event.editExt.text);
      break;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
      SDL_free(event.drop.file);
      break;
    default:
      break;
  }
}

}  // namespace

SdlEventSource::SdlEventSource(base::RunLoop& loop, EventHandler onEvent,
                               std::function<void()> onTurnEnd)
    : loop_(loop.weak_from_this()),
      loopRef_(loop),
      onEvent_(std::move(onEvent)),
      onTurnEnd_(std::move(onTurnEnd)) {
  SDL_AddEventWatch(&SdlEventSource::watch, this);
}

SdlEventSource::~SdlEventSource() {
  // Waits for a watch call in progress on another thread: SDL holds its watch lock across calls.
  SDL_DelEventWatch(&SdlEventSource::watch, this);
}

int SdlEventSource::watch(void* self, SDL_Event* event) {
  auto* source = static_cast<SdlEventSource*>(self);
  // On the loop's own thread the next prepare() finds the event; nothing to wake.
  if (source->loopRef_.isOwnerThread()) return 0;
  source->foreignEventAt_.store(steadyNanoseconds(), std::memory_order_release);
  if (auto loop = source->loop_.lock()) loop->wakeUp();
  return 0;
}

SdlEventSource::Connection SdlEventSource::connectionOf(SDL_Window* window) {
  if (!window) return {};
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return {};
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11 && info.info.x11.display) {
    return {ConnectionNumber(info.info.x11.display), info.info.x11.display};
  }
#endif
  return {};
}

double SdlEventSource::prepare(std::vector<pollfd>& fds) {
  if (prepareHook_) prepareHook_();
#if defined(SDL_VIDEO_DRIVER_X11)
  // Events Xlib read along with a reply (while drawing, say) sit in its own queue, where the
  // descriptor no longer shows them. Without a connection to look at, pump in any case.
  if (!x11Display_ || XEventsQueued(static_cast<Display*>(x11Display_), QueuedAlready) > 0) {
    SDL_PumpEvents();
  }
#else
  SDL_PumpEvents();
#endif
  if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return 0;
  if (connectionFd_ >= 0) fds.push_back({connectionFd_, POLLIN, 0});
  double wait = pollPeriod_;
  const double sinceForeign =
      double(steadyNanoseconds() - foreignEventAt_.load(std::memory_order_acquire)) * 1e-9;
  if (sinceForeign < kForeignEventGrace) wait = std::min(wait, kForeignEventRecheck);
  return wait;
}

bool SdlEventSource::dispatch(std::span<const pollfd> fds) {
  SDL_PumpEvents();
  size_t handled = 0;
  std::array<SDL_Event, 64> events;
  while (handled < kMaxEventsPerDispatch) {
    const int want = int(std::min(events.size(), kMaxEventsPerDispatch - handled));
    const int n = SDL_PeepEvents(events.data(), want, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (n <= 0) break;
    for (int i = 0; i < n; ++i) {
      if (onEvent_) onEvent_(events[size_t(i)]);
      freeEventText(events[size_t(i)]);
    }
    handled += size_t(n);
    if (n < want) break;
  }
  eventsHandled_ += handled;
  if (handled > 0 && onTurnEnd_) onTurnEnd_();
  return handled > 0;
}

}  // namespace desktop

// Serves SDL's event queue from base::RunLoop without busy polling. SDL has no descriptor for its
// queue, so the loop waits on what feeds it instead:
// - the display connection (X11), polled directly, so input wakes the loop at once;
// - an event watch that wakes the loop when another thread queues an event (SDL_PushEvent from a
//   decoder or audio thread, or a test);
// - a polling period, only for inputs SDL reads without a descriptor (game controllers, and the
//   input method's bus while text input is on) and for device hotplug.
// Before each wait, whatever was read from the connection early (an X reply that carried events
// along) is pumped into SDL's queue, so nothing is left waiting while the loop sleeps.
//
// Main thread only (SDL's video and events live there), except the watch.
#pragma once

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "base/RunLoop.h"

namespace desktop {

class SdlEventSource : public base::RunLoop::Source {
 public:
  using EventHandler = std::function<void(const SDL_Event&)>;

  // At most this many events per turn, so that a flood cannot starve timers and tasks.
  static constexpr size_t kMaxEventsPerDispatch = 1024;
  // SDL tells its watches about an event just before it queues it; after a wake-up from another
  // thread, the queue is looked at again this often, for this long, until the event is in.
  static constexpr double kForeignEventRecheck = 0.0002;
  static constexpr double kForeignEventGrace = 0.005;

  // `onEvent` gets each event; `onTurnEnd` runs after the events of one turn (touch frames end
  // there). Events that SDL allocates text for are freed after `onEvent` returns.
  SdlEventSource(base::RunLoop& loop, EventHandler onEvent, std::function<void()> onTurnEnd);
  ~SdlEventSource() override;
  SdlEventSource(const SdlEventSource&) = delete;
  SdlEventSource& operator=(const SdlEventSource&) = delete;

  // The display connection's descriptor, or -1.
  void setConnectionDescriptor(int fd) { connectionFd_ = fd; }
  int connectionDescriptor() const { return connectionFd_; }
  // The X11 connection (a Display*) behind the descriptor: its client-side queue is looked at
  // before each wait, so SDL is pumped there only when it holds something.
  void setX11Display(void* display) { x11Display_ = display; }
  // How often to pump SDL when nothing else wakes the loop; kNoLimit for never.
  void setPollPeriod(double seconds) { pollPeriod_ = seconds; }
  double pollPeriod() const { return pollPeriod_; }

  // Runs at the start of every prepare(), after the loop's timers and tasks: for state that must
  // be settled before the loop sleeps (text input on or off, the polling period).
  void setPrepareHook(std::function<void()> hook) { prepareHook_ = std::move(hook); }

  // The connection behind `window`: its descriptor (-1 for drivers without one) and, on X11, the
  // Display*.
  struct Connection {
    int fd = -1;
    void* x11Display = nullptr;
  };
  static Connection connectionOf(SDL_Window* window);

  double prepare(std::vector<pollfd>& fds) override;
  bool dispatch(std::span<const pollfd> fds) override;

  // Events handled so far, for the host's statistics and tests.
  uint64_t eventsHandled() const { return eventsHandled_; }

 private:
  static int watch(void* self, SDL_Event* event);

  std::weak_ptr<base::RunLoop> loop_;
  base::RunLoop& loopRef_;
  EventHandler onEvent_;
  std::function<void()> onTurnEnd_;
  std::function<void()> prepareHook_;
  int connectionFd_ = -1;
  void* x11Display_ = nullptr;
  double pollPeriod_ = base::RunLoop::kNoLimit;
  // Steady-clock nanoseconds of the last event queued by another thread.
  std::atomic<int64_t> foreignEventAt_{INT64_MIN / 2};
  uint64_t eventsHandled_ = 0;
};

}  // namespace desktop

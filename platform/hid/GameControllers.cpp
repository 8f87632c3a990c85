/*
 * Keeps the list of open pads in step with SDL and gets their input delivered without constant
 * polling. In each loop turn prepare() offers the device nodes and a time limit, and dispatch()
 * drains the nodes that woke, then has pumpAndHandle() move SDL's queued controller events through
 * handleEvent() to the pads. endTurn() closes the turn by sending merged axis changes. A node
 * serves as a wake-up signal only; the values come from SDL. pads_ and nodes_ are both keyed by
 * SDL's instance id, and a pad without a node has no entry in nodes_.
 */
#include "hid/GameControllers.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "base/Clock.h"
#include "base/NotificationCenter.h"

namespace hid {

GameControllers& GameControllers::shared() { return *sharedPointer(); }

std::shared_ptr<GameControllers> GameControllers::sharedPointer() {
  static const auto instance = std::make_shared<GameControllers>();
  return instance;
}

void GameControllers::setHints() {
  // Pads keep reporting while another window has the focus; the application decides what they
  // read meanwhile (see setApplicationActive).
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  // These pads rumble over HIDAPI only when asked to.
  SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS4_RUMBLE, "1");
  SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS5_RUMBLE, "1");
}

GameControllers::GameControllers() = default;

GameControllers::~GameControllers() {
  for (auto& [id, node] : nodes_) {
    if (node.fd >= 0) ::close(node.fd);
  }
}

void GameControllers::attach(base::RunLoop& loop) {
  // Leaves the previous loop first, so the source is never registered with two.
  detach();
  // Held weakly, so this does not keep the loop alive; the loop must itself be owned by a
  // shared_ptr.
  loop_ = loop.weak_from_this();
  loop.addSource(sharedPointer());
}

void GameControllers::detach() {
  if (auto loop = loop_.lock()) loop->removeSource(sharedPointer());
  loop_.reset();
}

std::shared_ptr<Controller> GameControllers::controller(SDL_JoystickID id) const {
  for (auto& pad : pads_) {
    if (pad->instanceId() == id) return pad;
  }
  return nullptr;
}

void GameControllers::open(int deviceIndex) {
  // SDL reports the pads present at start-up as added, and may report one twice.
  const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
  // SDL answers -1 for an index that no longer names a device.
  if (id < 0 || controller(id)) return;
  if (!SDL_IsGameController(deviceIndex)) return;
  SDL_GameController* handle = SDL_GameControllerOpen(deviceIndex);
  if (!handle) return;
  auto pad = std::make_shared<Controller>(handle, id);
  // Listed and watched before the notice, so an observer already finds the pad in controllers().
  pads_.push_back(pad);
  if (!pad->nodePath().empty()) watch(id, pad->nodePath());
  base::NotificationCenter::defaultCenter().post(kControllerDidConnectNotification, pad);
}

void GameControllers::close(SDL_JoystickID id) {
  auto found = std::find_if(pads_.begin(), pads_.end(),
                            [id](const auto& pad) { return pad->instanceId() == id; });
  if (found == pads_.end()) return;
  // Holds the pad through the rest of this function, as erasing it may drop the last other
  // reference.
  auto pad = *found;
  pads_.erase(found);
  unwatch(id);
  // Fetched now because disconnect() clears the pad's own copy. Observers of the notice below
  // still see a connected pad, though it has left the list.
  SDL_GameController* handle = pad->sdlController();
  base::NotificationCenter::defaultCenter().post(kControllerDidDisconnectNotification, pad);
  // Rumble from another thread stops touching the handle before it closes.
  pad->disconnect();
  SDL_GameControllerClose(handle);
}

void GameControllers::closeAll() {
  while (!pads_.empty()) close(pads_.back()->instanceId());
  recheckAt_ = 0;
}

bool GameControllers::handleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED:
      // For this event SDL's `which` is a device index; in the other events handled here it is an
      // instance id.
      open(event.cdevice.which);
      return true;
    case SDL_CONTROLLERDEVICEREMOVED:
      // Merged moves must go out before close(), which drops the pad's handler.
      if (auto pad = controller(event.cdevice.which)) pad->flushAxes();
      close(event.cdevice.which);
      return true;
    case SDL_CONTROLLERAXISMOTION:
      if (auto pad = controller(event.caxis.which)) pad->handleAxis(event.caxis.axis, event.caxis.value);
      return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      if (auto pad = controller(event.cbutton.which)) {
        pad->handleButton(event.cbutton.button, event.cbutton.state == SDL_PRESSED);
      }
      return true;
    // Claimed as controller events, so the host gets true, but they change nothing in a pad.
    case SDL_CONTROLLERDEVICEREMAPPED:
    case SDL_CONTROLLERTOUCHPADDOWN:
    case SDL_CONTROLLERTOUCHPADMOTION:
    case SDL_CONTROLLERTOUCHPADUP:
    case SDL_CONTROLLERSENSORUPDATE:
      return true;
    default:
      return false;
  }
}

void GameControllers::endTurn() {
  // A handler may close pads: walk a copy.
  auto pads = pads_;
  for (auto& pad : pads) pad->flushAxes();
}

void GameControllers::setApplicationActive(bool active) {
  if (active == active_) return;
  // Set before the pads are told, because their handlers call state(), which asks for this flag.
  active_ = active;
  auto pads = pads_;
  for (auto& pad : pads) pad->activeChanged();
}

void GameControllers::requestPump() {
  // The flag goes up before the wake, so the woken loop finds it set.
  pumpRequested_.store(true, std::memory_order_release);
  if (auto loop = loop_.lock()) loop->wakeUp();
}

bool GameControllers::needsPolling() const {
  // A node that hung up has no descriptor either, but is not marked unwatchable and so causes no
  // polling.
  return std::any_of(nodes_.begin(), nodes_.end(),
                     [](const auto& entry) { return entry.second.unwatchable; });
}

size_t GameControllers::watchedNodes() const {
  return size_t(std::count_if(nodes_.begin(), nodes_.end(),
                              [](const auto& entry) { return entry.second.fd >= 0; }));
}

void GameControllers::setNodePath(SDL_JoystickID id, const std::string& path) {
  if (!controller(id)) return;
  // watch() overwrites the entry, which would leak a descriptor still open in it.
  unwatch(id);
  watch(id, path);
}

void GameControllers::watch(SDL_JoystickID id, const std::string& path) {
  Node node;
  // Read-only and never grabbed: SDL and the rest of the desktop keep the device as it was.
  node.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (node.fd < 0) {
    node.unwatchable = true;
    // Reported once per process object, not once per pad.
    if (!loggedUnwatchable_) {
      loggedUnwatchable_ = true;
      std::fprintf(stderr, "farview: cannot watch the game controller at %s; polling it\n",
                   path.c_str());
    }
  }
  nodes_[id] = node;
}

void GameControllers::unwatch(SDL_JoystickID id) {
  auto found = nodes_.find(id);
  if (found == nodes_.end()) return;
  if (found->second.fd >= 0) ::close(found->second.fd);
  nodes_.erase(found);
}

double GameControllers::prepare(std::vector<pollfd>& fds) {
  // No descriptors are added on this path; dispatch() copes with the shorter span.
  if (pumpRequested_.load(std::memory_order_acquire)) return 0;
  for (auto& [id, node] : nodes_) {
    if (node.fd >= 0) fds.push_back({node.fd, POLLIN, 0});
  }
  double wait = base::RunLoop::kNoLimit;
  if (needsPolling()) wait = kDevicePollPeriod;
  // An overdue recheck gives 0 rather than a negative wait. With a recheck set for 10.0005 and the
  // clock at 10.0002 the wait is 0.0003, even if polling would allow 0.004.
  if (recheckAt_ > 0) wait = std::min(wait, std::max(0.0, recheckAt_ - base::Clock::now()));
  return wait;
}

size_t GameControllers::pumpAndHandle() {
  SDL_PumpEvents();
  size_t handled = 0;
  std::array<SDL_Event, 64> events;
  for (;;) {
    // Takes controller events only and leaves the rest queued for the host. Batches repeat until
    // the queue is empty: 70 events come as 64, then 6, then none.
    const int n = SDL_PeepEvents(events.data(), int(events.size()), SDL_GETEVENT,
                                 SDL_CONTROLLERAXISMOTION, SDL_CONTROLLERSENSORUPDATE);
    if (n <= 0) break;
    for (int i = 0; i < n; ++i) handleEvent(events[size_t(i)]);
    handled += size_t(n);
  }
  // Nothing else reads pads as raw joysticks: their copies would only fill SDL's queue.
  SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_JOYBATTERYUPDATED);
  endTurn();
  return handled;
}

bool GameControllers::dispatch(std::span<const pollfd> fds) {
  // Descriptors in the order prepare() added them.
  std::vector<SDL_JoystickID> hungUp;
  bool nodeWoke = false;
  size_t i = 0;
  for (auto& [id, node] : nodes_) {
    if (node.fd < 0) continue;
    if (i >= fds.size()) break;
    const pollfd& fd = fds[i++];
    // A mismatch means that the node was replaced after prepare() listed it.
    if (fd.fd != node.fd || !fd.revents) continue;
    nodeWoke = true;
    // Our own copy of the pad's input: only its arrival matters.
    std::array<char, 4096> buffer;
    // Draining matters: input left unread would make the next poll return at once. The descriptor
    // is non-blocking, so the loop ends when nothing is left.
    while (::read(node.fd, buffer.data(), buffer.size()) > 0) {
    }
    if (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) hungUp.push_back(id);
  }
  for (SDL_JoystickID id : hungUp) {
    // The pad is going; SDL reports its removal when pumped. Its node is watched no more.
    auto found = nodes_.find(id);
    if (found != nodes_.end() && found->second.fd >= 0) {
      ::close(found->second.fd);
      // The entry stays, without a descriptor, until close() removes it; leaving the hung-up
      // descriptor in place would wake the loop again and again.
      found->second.fd = -1;
    }
  }
  // Cleared before pumping, so a request made during the pump is kept for the next turn.
  const bool requested = pumpRequested_.exchange(false, std::memory_order_acq_rel);
  const double now = base::Clock::now();
  const bool recheckDue = recheckAt_ > 0 && now >= recheckAt_;
  if (!requested && !nodeWoke && !recheckDue && !needsPolling()) return false;
  const size_t handled = pumpAndHandle();
  // A wake that found nothing earns one later look. Woken at 10.0 with no events, recheckAt_
  // becomes 10.0005; the turn that reaches it pumps again and clears it whether or not events
  // came, so a node with irrelevant input cannot cause endless rechecks.
  if (nodeWoke && handled == 0 && !recheckDue) {
    recheckAt_ = now + kNodeRecheck;
  } else if (recheckDue || handled > 0) {
    recheckAt_ = 0;
  }
  return handled > 0;
}

}  // namespace hid

// Opens game pads through SDL's game controller API as they come and go, keeps them in SDL's
// order, announces them, and hands each pad its events. The host forwards SDL's controller events
// (handleEvent) and the application's active state; the object is also a source of the run loop,
// so that an open pad costs no polling: each pad's device node is opened read-only beside SDL
// (never grabbed; every reader of a node gets its own copy of its input), and a readable node
// wakes the loop, which pumps SDL and hands out what it read in the same turn.
//
// Pads without a node (virtual ones) wake the loop through requestPump(). A pad whose node cannot
// be opened makes the loop pump SDL every kDevicePollPeriod while it is open. Hot-plug is the
// host's business (SDL notices new devices when pumped).
//
// Main thread, except requestPump().
#pragma once

#include <SDL2/SDL.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/RunLoop.h"
#include "hid/Controller.h"

namespace hid {

class GameControllers : public base::RunLoop::Source {
 public:
  // Pads whose node cannot be watched are read this often.
  static constexpr double kDevicePollPeriod = 0.004;
  // A node is readable a moment before SDL's own reader of it is: a wake after which SDL has
  // nothing new is looked at again this soon.
  static constexpr double kNodeRecheck = 0.0005;

  // The process's pads.
  static GameControllers& shared();
  static std::shared_ptr<GameControllers> sharedPointer();

  // SDL's hints for pads: state kept true in the background, and rumble on the pads that need
  // asking. Before SDL's controller subsystem starts.
  static void setHints();

  GameControllers();
  ~GameControllers() override;
  GameControllers(const GameControllers&) = delete;
  GameControllers& operator=(const GameControllers&) = delete;

  // Serves as a source of `loop` (and wakes it for requestPump()); one loop at a time.
  void attach(base::RunLoop& loop);
  void detach();

  // Takes the controller events; returns whether the event was one.
  bool handleEvent(const SDL_Event& event);
  // The end of one turn of SDL's queue: merged stick and trigger changes go out.
  void endTurn();

  // While the application is not active every pad reads released and centred.
  void setApplicationActive(bool active);
  bool isApplicationActive() const { return active_; }

  const std::vector<std::shared_ptr<Controller>>& controllers() const { return pads_; }
  std::shared_ptr<Controller> controller(SDL_JoystickID id) const;
  size_t count() const { return pads_.size(); }

  // Closes every pad, announcing each as gone.
  void closeAll();

  // Any thread: SDL is pumped in the loop's next turn, which this wakes.
  void requestPump();
  // Whether an open pad's node could not be watched, so SDL must be polled.
  bool needsPolling() const;
  // Nodes being watched now.
  size_t watchedNodes() const;
  // Watches `path` as the node of pad `id` (tests stand a FIFO in for a device node).
  void setNodePath(SDL_JoystickID id, const std::string& path);

  double prepare(std::vector<pollfd>& fds) override;
  bool dispatch(std::span<const pollfd> fds) override;

 private:
  struct Node {
    int fd = -1;
    bool unwatchable = false;
  };

  void open(int deviceIndex);
  void close(SDL_JoystickID id);
  void watch(SDL_JoystickID id, const std::string& path);
  void unwatch(SDL_JoystickID id);
  size_t pumpAndHandle();

  std::vector<std::shared_ptr<Controller>> pads_;
  std::map<SDL_JoystickID, Node> nodes_;
  std::weak_ptr<base::RunLoop> loop_;
  std::atomic<bool> pumpRequested_{false};
  double recheckAt_ = 0;  // 0: none
  bool active_ = true;
  bool loggedUnwatchable_ = false;
};

}  // namespace hid

// Opens game controllers through SDL's game controller API as they come and go, and hands them
// and their events on to whoever drives them (the game-controller layer). The handles stay owned
// here: a listener must not close them.
//
// Main thread only.
#pragma once

#include <SDL2/SDL.h>

#include <map>
#include <memory>

namespace desktop {

class GameControllerListener {
 public:
  virtual ~GameControllerListener() = default;
  // Also for each controller already open when the listener is set.
  virtual void controllerConnected(SDL_JoystickID id, SDL_GameController* controller) {}
  // The handle is closed right after this returns.
  virtual void controllerDisconnected(SDL_JoystickID id) {}
  // Buttons, axes, touchpads, sensors and remapping of open controllers.
  virtual void controllerEvent(const SDL_Event& event) {}
};

class GameControllers {
 public:
  GameControllers() = default;
  // Closes every controller, telling the listener.
  ~GameControllers();
  GameControllers(const GameControllers&) = delete;
  GameControllers& operator=(const GameControllers&) = delete;

  // Held weakly.
  void setListener(const std::shared_ptr<GameControllerListener>& listener);

  // Takes the controller events; returns whether the event was one.
  bool handleEvent(const SDL_Event& event);

  size_t count() const { return open_.size(); }
  SDL_GameController* controller(SDL_JoystickID id) const;

 private:
  void open(int deviceIndex);
  void close(SDL_JoystickID id);

  std::map<SDL_JoystickID, SDL_GameController*> open_;
  std::weak_ptr<GameControllerListener> listener_;
};

}  // namespace desktop

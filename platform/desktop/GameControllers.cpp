#include "desktop/GameControllers.h"

#include <vector>

namespace desktop {

GameControllers::~GameControllers() {
  std::vector<SDL_JoystickID> ids;
  for (auto& [id, controller] : open_) ids.push_back(id);
  for (SDL_JoystickID id : ids) close(id);
}

void GameControllers::setListener(const std::shared_ptr<GameControllerListener>& listener) {
  listener_ = listener;
  if (!listener) return;
  for (auto& [id, controller] : open_) listener->controllerConnected(id, controller);
}

SDL_GameController* GameControllers::controller(SDL_JoystickID id) const {
  auto found = open_.find(id);
  return found == open_.end() ? nullptr : found->second;
}

void GameControllers::open(int deviceIndex) {
  // SDL reports controllers present at start-up and may report one twice.
  const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
  if (id < 0 || open_.count(id)) return;
  SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
  if (!controller) return;
  open_[id] = controller;
  if (auto listener = listener_.lock()) listener->controllerConnected(id, controller);
}

void GameControllers::close(SDL_JoystickID id) {
  auto found = open_.find(id);
  if (found == open_.end()) return;
  SDL_GameController* controller = found->second;
  open_.erase(found);
  if (auto listener = listener_.lock()) listener->controllerDisconnected(id);
  SDL_GameControllerClose(controller);
}

bool GameControllers::handleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED:
      open(event.cdevice.which);
      return true;
    case SDL_CONTROLLERDEVICEREMOVED:
      close(event.cdevice.which);
      return true;
    case SDL_CONTROLLERAXISMOTION:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
    case SDL_CONTROLLERDEVICEREMAPPED:
    case SDL_CONTROLLERTOUCHPADDOWN:
    case SDL_CONTROLLERTOUCHPADMOTION:
    case SDL_CONTROLLERTOUCHPADUP:
    case SDL_CONTROLLERSENSORUPDATE:
      if (auto listener = listener_.lock()) listener->controllerEvent(event);
      return true;
    default:
      return false;
  }
}

}  // namespace desktop

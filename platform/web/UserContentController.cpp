#include "web/UserContentController.h"

namespace web {

bool UserContentController::addScriptMessageHandler(
    const std::shared_ptr<ScriptMessageHandler>& handler, const std::string& name) {
  if (name.empty() || !handler) return false;
  auto it = handlers_.find(name);
  if (it != handlers_.end()) {
    if (!it->second.expired()) return false;
    // The page already has the name; only the receiver changes.
    it->second = handler;
    return true;
  }
  handlers_.emplace(name, handler);
  notify(name, true);
  return true;
}

void UserContentController::removeScriptMessageHandler(const std::string& name) {
  if (handlers_.erase(name)) notify(name, false);
}

void UserContentController::removeAllScriptMessageHandlers() {
  for (const auto& name : scriptMessageHandlerNames()) removeScriptMessageHandler(name);
}

std::vector<std::string> UserContentController::scriptMessageHandlerNames() const {
  std::vector<std::string> names;
  for (const auto& [name, handler] : handlers_) names.push_back(name);
  return names;
}

void UserContentController::didReceiveScriptMessage(const ScriptMessage& message) {
  auto it = handlers_.find(message.name);
  if (it == handlers_.end()) return;
  // Held for the call: the handler may remove itself or drop its last owner while it runs.
  if (auto handler = it->second.lock()) handler->didReceiveScriptMessage(*this, message);
}

base::ObserverToken UserContentController::observeHandlerNames(
    std::function<void(const std::string& name, bool added)> observer) {
  auto entry = std::make_shared<Observer>(Observer{std::move(observer)});
  observers_.push_back(entry);
  std::weak_ptr<bool> alive = alive_;
  return base::ObserverToken([this, alive, entry] {
    // An observer removed while a notification is under way must not be called after this.
    entry->removed = true;
    if (!alive.expired()) std::erase(observers_, entry);
  });
}

void UserContentController::notify(const std::string& name, bool added) {
  // A copy: observers may come and go while they are told.
  auto observers = observers_;
  for (auto& observer : observers) {
    if (!observer->removed) observer->callback(name, added);
  }
}

}  // namespace web

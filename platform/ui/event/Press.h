// One physical button held down: for a keyboard, one key. The same object is reported from its
// first phase to its last.
#pragma once

#include <memory>
#include <optional>

#include "ui/event/Key.h"

namespace ui {

class Responder;
class Window;

enum class PressPhase { kBegan, kChanged, kStationary, kEnded, kCancelled };

class Press {
 public:
  Press(const Press&) = delete;
  Press& operator=(const Press&) = delete;

  PressPhase phase() const { return phase_; }
  double timestamp() const { return timestamp_; }
  // The key, for a keyboard press.
  const std::optional<Key>& key() const { return key_; }
  // Where the press was sent when it began; its later phases go there too.
  std::shared_ptr<Responder> responder() const { return responder_.lock(); }
  std::shared_ptr<Window> window() const { return window_.lock(); }

 private:
  friend class EventDispatcher;
  Press() = default;

  PressPhase phase_ = PressPhase::kBegan;
  double timestamp_ = 0;
  std::optional<Key> key_;
  std::weak_ptr<Responder> responder_;
  std::weak_ptr<Window> window_;
};

}  // namespace ui

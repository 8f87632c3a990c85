// Implemented by a responder that takes typed text. While it is the first responder, text
// reaches it through insertText(), Backspace through deleteBackward(), and Return as "\n"; the
// keys that type are not also delivered as presses.
#pragma once

#include <string>

namespace ui {

class KeyInput {
 public:
  virtual ~KeyInput() = default;
  virtual bool hasText() const = 0;
  virtual void insertText(const std::string& text) = 0;
  virtual void deleteBackward() = 0;
};

}  // namespace ui

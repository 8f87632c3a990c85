// Implemented by a responder that offers keyboard shortcuts. Asked again at every unhandled key
// press, so the list may change with the responder's state.
#pragma once

#include <vector>

#include "ui/event/KeyCommand.h"

namespace ui {

class KeyCommandProvider {
 public:
  virtual ~KeyCommandProvider() = default;
  virtual std::vector<KeyCommand> keyCommands() = 0;
};

}  // namespace ui

// Receives the messages a page posts under the name the handler was added with.
#pragma once

#include "web/ScriptMessage.h"

namespace web {

class UserContentController;

class ScriptMessageHandler {
 public:
  virtual ~ScriptMessageHandler() = default;
  virtual void didReceiveScriptMessage(UserContentController& controller,
                                       const ScriptMessage& message) = 0;
};

}  // namespace web

// The script message handlers that pages of the web views sharing this controller can post to.
// Only a page's main frame can post: its sub-frames see no handlers. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/ObserverToken.h"
#include "web/ScriptMessage.h"
#include "web/ScriptMessageHandler.h"

namespace web {

class UserContentController {
 public:
  UserContentController() = default;
  UserContentController(const UserContentController&) = delete;
  UserContentController& operator=(const UserContentController&) = delete;

  // Makes window.webkit.messageHandlers.<name> exist in the pages. The handler is held weakly,
  // so that a screen which handles its own page's messages can still go away; messages for a
  // handler that is gone are dropped. False (and no change) for an empty name or a name whose
  // handler still lives.
  bool addScriptMessageHandler(const std::shared_ptr<ScriptMessageHandler>& handler,
                               const std::string& name);
  void removeScriptMessageHandler(const std::string& name);
  void removeAllScriptMessageHandlers();
  // The names pages can post to, sorted.
  std::vector<std::string> scriptMessageHandlerNames() const;

  // For web views: hands a posted message to the handler of its name.
  void didReceiveScriptMessage(const ScriptMessage& message);
  // For web views: `observer` hears each name that is added (true) or removed (false).
  base::ObserverToken observeHandlerNames(
      std::function<void(const std::string& name, bool added)> observer);

 private:
  struct Observer {
    std::function<void(const std::string&, bool)> callback;
    bool removed = false;
  };
  void notify(const std::string& name, bool added);

  std::map<std::string, std::weak_ptr<ScriptMessageHandler>> handlers_;
  std::vector<std::shared_ptr<Observer>> observers_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace web

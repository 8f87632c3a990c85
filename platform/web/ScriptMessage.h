// What a page posts to a native handler: window.webkit.messageHandlers.<name>.postMessage(body).
#pragma once

#include <string>

#include "base/Value.h"

namespace web {

// The frame a message came from, as it was when the message was posted.
struct FrameInfo {
  bool isMainFrame = true;
  std::string url;
};

struct ScriptMessage {
  std::string name;
  // The posted value as JSON data: an object arrives as an object, a string as a string.
  base::Value body;
  FrameInfo frameInfo;
};

}  // namespace web

// How a web view is set up when it is made. Copies share one user content controller.
#pragma once

#include <memory>

#include "web/UserContentController.h"

namespace web {

// Which kinds of media wait for a user gesture before they play.
enum AudiovisualMediaTypes : unsigned {
  kAudiovisualMediaTypeNone = 0,
  kAudiovisualMediaTypeAudio = 1 << 0,
  kAudiovisualMediaTypeVideo = 1 << 1,
  kAudiovisualMediaTypeAll = ~0u,
};

struct WebViewConfiguration {
  // Video plays within the page instead of only full screen.
  bool allowsInlineMediaPlayback = false;
  unsigned mediaTypesRequiringUserActionForPlayback = kAudiovisualMediaTypeAll;
  // The page stays inside the folder loadFileURL lets it read: navigations anywhere else, in any
  // frame, are refused (after the navigation delegate has seen them), and the engine loads
  // nothing from outside it, the network included.
  bool confinedToReadAccessFolder = false;
  std::shared_ptr<UserContentController> userContentController =
      std::make_shared<UserContentController>();
};

}  // namespace web

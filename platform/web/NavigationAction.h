// A navigation a page or the user is about to make, and what the web view's delegate decides.
#pragma once

#include <string>

namespace web {

enum class NavigationType {
  kLinkActivated,
  kFormSubmitted,
  kBackForward,
  kReload,
  kFormResubmitted,
  // Scripts setting the location, loads the app starts, dropped links and files.
  kOther,
};

struct NavigationAction {
  std::string url;
  NavigationType type = NavigationType::kOther;
  // The user clicked or typed; false for what a script did on its own.
  bool userGesture = false;
  // Asks for a new window (a link with a target of its own, window.open).
  bool newWindow = false;
};

enum class NavigationActionPolicy { kCancel, kAllow };

// Whether `url` is the folder `folderURL` (a file:// URL) or lies below it. Only plain paths
// count: a query or fragment is ignored, and an escaped separator or dot segment that could leave
// the folder once the path is decoded makes the answer false. The decoded path must also lie in
// the folder once every link in either is followed (as far as they exist).
bool isURLInFolder(const std::string& url, const std::string& folderURL);

}  // namespace web

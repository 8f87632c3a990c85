// What the desktop host tells the program about its window: the state the application is in
// (from focus and minimising) and that it is about to end (the window closed, or a signal).
#pragma once

namespace desktop {

enum class HostState { kActive, kInactive, kBackground };

class HostDelegate {
 public:
  virtual ~HostDelegate() = default;
  virtual void hostStateDidChange(HostState state) {}
  // Once, before the loop stops.
  virtual void hostWillTerminate() {}
};

// What the host follows of the screen in front: a portrait or landscape window, and whether the
// mouse is captured for the screen (relative mode).
struct FrontScreen {
  bool landscape = false;
  bool pointerLocked = false;
  // Not locked only while a screen in front covers the one that locks it.
  bool pointerLockLent = false;
  friend bool operator==(const FrontScreen&, const FrontScreen&) = default;
};

}  // namespace desktop

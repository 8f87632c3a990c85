// For tests that start a window manager next to the program: whether it maps new windows yet.
// A window manager names itself on the root window (_NET_SUPPORTING_WM_CHECK) early in its start,
// before it handles map requests: a window mapped in between is left unmapped for good (openbox),
// and SDL, which waits for its window to be mapped, waits forever. A probe window of the test's
// own, mapped and seen framed, tells it is past that.
//
// Include after the headers that Xlib's macros would break.
#pragma once

#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace desktop::test {

// One probe: mapped, then looked at until framed or `seconds` pass; destroyed either way.
inline bool probeIsFramed(Display* display, double seconds) {
  const Window root = DefaultRootWindow(display);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = False;
  const Window probe = XCreateWindow(display, root, 0, 0, 8, 8, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWOverrideRedirect, &attributes);
  XMapWindow(display, probe);
  XFlush(display);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  bool framed = false;
  while (!framed && std::chrono::steady_clock::now() < end) {
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    XWindowAttributes state{};
    if (XQueryTree(display, probe, &rootReturn, &parent, &children, &count)) {
      if (children) XFree(children);
      framed = parent != root && XGetWindowAttributes(display, probe, &state) &&
               state.map_state == IsViewable;
    }
    if (!framed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  XDestroyWindow(display, probe);
  XSync(display, False);
  return framed;
}

// A probe that is not framed soon is dropped for a new one: the window manager never comes back
// to one it left unmapped.
inline bool windowManagerMapsWindows(Display* display, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  do {
    if (probeIsFramed(display, 0.5)) return true;
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

// openbox on the test's display, ended (and waited for) with the object.
class Openbox {
 public:
  Openbox() {
    char program[] = "openbox";
    char option[] = "--sm-disable";
    char* argv[] = {program, option, nullptr};
    if (posix_spawnp(&pid_, program, nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~Openbox() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  Openbox(const Openbox&) = delete;
  Openbox& operator=(const Openbox&) = delete;

  bool started() const { return pid_ > 0; }
  // Whether it maps new windows within `seconds`.
  bool mapsWindows(Display* display, double seconds) const {
    return started() && windowManagerMapsWindows(display, seconds);
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace desktop::test

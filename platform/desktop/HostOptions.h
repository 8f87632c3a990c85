// The desktop host's command-line options: window sizes and scale, full screen, touch emulation and
// screenshots. Arguments the host does not know are left for the program (its launch switches).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gfx/Size.h"

namespace desktop {

struct HostOptions {
  // Window sizes in points for the two orientations. The portrait one is a phone-shaped window that
  // fits a laptop screen; the landscape one a 16:9 window that fits a 1080p one with room to spare.
  gfx::Size portraitSize{390, 844};
  gfx::Size landscapeSize{1280, 720};
  // Pixels per point.
  double scale = 1;
  // Fills the display; the interface keeps its shape, centred and scaled to fit.
  bool fullscreen = false;
  // The mouse acts as a finger; Ctrl+drag pinches about the window centre.
  bool touchEmulation = false;
  // The mouse is a controller mouse: while the pointer is locked its raw motion and buttons go to
  // the game-controller layer (hid::Mouse). Off, the interface's pointer events serve the mouse.
  bool controllerMouse = false;
  // Where screenshots go, and when to take them (seconds after start). With more than one time,
  // the files are numbered: screenshot-1.png, screenshot-2.png...
  std::string screenshotPath = "screenshot.png";
  std::vector<double> screenshotTimes;
  bool help = false;

  struct Parsed;
  // Reads the host's options from argv[1..]; what it does not know goes to `remaining` in order.
  // A known option with a missing or malformed value is an error.
  static Parsed parse(int argc, const char* const* argv);
  static Parsed parse(const std::vector<std::string>& args);

  // One line or more per option, for --help.
  static std::string helpText();

  // The file the screenshot taken at `index` (0-based) goes to.
  std::string screenshotPathFor(size_t index) const;
};

struct HostOptions::Parsed {
  HostOptions options;
  std::vector<std::string> remaining;
  std::optional<std::string> error;
};

}  // namespace desktop

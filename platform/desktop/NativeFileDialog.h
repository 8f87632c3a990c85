// The desktop's own file dialog behind ui::FileChooser: GTK's native chooser (the desktop portal
// where there is one), opening one file filtered by the request's content types or choosing a
// folder. It never blocks: the answer comes from the dialog's response signal, served by the run
// loop's GLib source while SDL and the pages keep running.
//
// Main thread only.
#pragma once

namespace desktop {

class NativeFileDialog {
 public:
  // Makes the dialog ui::FileChooser's handler. False, with nothing installed, when GTK cannot
  // open the display.
  static bool install();
  // Back to the headless answers.
  static void uninstall();
};

}  // namespace desktop

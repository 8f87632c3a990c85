// The desktop's own file dialog behind ui::FileChooser: GTK's file chooser, opening one file
// filtered by the request's content types or choosing a folder. It belongs to the program's
// window: kept above it by the window manager (transient for it, and modal), so a click on the
// program never buries it. It opens on the folder used last (the user's home at first). It never
// blocks: the answer comes from the dialog's response signal, served by the run loop's GLib
// source while SDL and the pages keep running. Closed from outside
// (ui::FileChooser::closeOpenDialogs) it answers as cancelled at once and leaves the screen,
// GTK's message boxes over it with it.
//
// Main thread only.
#pragma once

#include <SDL2/SDL.h>

namespace desktop {

class NativeFileDialog {
 public:
  // Makes the dialog ui::FileChooser's handler, its dialogs belonging to `parent` (an X11
  // window; on other systems they stand alone). False, with nothing installed, when GTK cannot
  // open the display.
  static bool install(SDL_Window* parent);
  // Back to the headless answers.
  static void uninstall();
};

}  // namespace desktop

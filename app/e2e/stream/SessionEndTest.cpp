// The session's end reaches the user on the real program: when the host ends the session while
// the plan library's import or export dialog is open, the dialog leaves the X server's screen and
// "Connect Status" shows in its place; when the link drops, the alert says so and the overlay
// stops showing a live stream. Either way "OK", clicked through the X server, leads to the page
// with nothing held on the host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "stream/editor/VirtualControlLayoutLibraryViewController.h"
#include "stream/menus/StreamSettingsViewController.h"
#include "stream/session/ConnectionCallbacks.h"
#include "stream/session/TransportLibrary.h"

// Last: it brings Xlib's macros (None, True, Status...).
#include "StreamProgram.h"

// After Xlib.
#include <X11/Xutil.h>

namespace farview {
namespace {

using stream_e2e::inChild;
using stream_e2e::Program;

class SessionEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!stream_e2e::haveDisplay())
      GTEST_SKIP() << "no X display: install Xvfb (scripts/setup does)";
  }
};

// A window that the X server shows and that belongs to the program's (GTK's file dialog is
// transient for it; so is the page's window, while the page is in front), else 0.
unsigned long dialogOnScreen(Program& p) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(p.program().host().hostWindow().sdlWindow(), &info) ||
      info.subsystem != SDL_SYSWM_X11) {
    return 0;
  }
  const ::Window host = info.info.x11.window;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 0;
  // Windows come and go while the tree is walked.
  const auto previousHandler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  std::function<::Window(::Window)> find = [&](::Window window) -> ::Window {
    ::Window owner = 0;
    XWindowAttributes attributes;
    if (XGetTransientForHint(display, window, &owner) && owner == host &&
        XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
      return window;
    }
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    ::Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) found = find(children[i]);
    if (children) XFree(children);
    return found;
  };
  const ::Window found = find(DefaultRootWindow(display));
  XSync(display, False);
  XSetErrorHandler(previousHandler);
  XCloseDisplay(display);
  return found;
}

// Whether the X server still shows `window`.
bool viewable(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const auto previousHandler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XWindowAttributes attributes;
  const bool shown =
      XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
  XSync(display, False);
  XSetErrorHandler(previousHandler);
  XCloseDisplay(display);
  return shown;
}

// The share of `view`'s area that the X server shows in the alert panel's near-white: the panel
// in front, not the dimmed library or a dialog of another colour.
double panelShareOnScreen(const Program& p, const std::shared_ptr<ui::View>& view) {
  if (!view || !view->window()) return 0;
  const gfx::Rect frame = view->convertRect(view->bounds(), nullptr);
  auto [left, top] = p.onScreen(frame.origin);
  auto [right, bottom] =
      p.onScreen({frame.origin.x + frame.size.width, frame.origin.y + frame.size.height});
  Display* display = XOpenDisplay(nullptr);
  if (!display || right <= left || bottom <= top) {
    if (display) XCloseDisplay(display);
    return 0;
  }
  XImage* image = XGetImage(display, DefaultRootWindow(display), left, top, unsigned(right - left),
                            unsigned(bottom - top), AllPlanes, ZPixmap);
  double share = 0;
  if (image) {
    int panel = 0;
    for (int y = 0; y < image->height; ++y) {
      for (int x = 0; x < image->width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        const int r = int((pixel >> 16) & 0xff), g = int((pixel >> 8) & 0xff),
                  b = int(pixel & 0xff);
        // The panel's grey exactly (GTK's dialogs are a warmer near-white).
        if (r == g && g == b && std::abs(r - 247) <= 2) ++panel;
      }
    }
    share = double(panel) / double(image->width * image->height);
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return share;
}

// "Connect Status" with `message` in front and on the X server's screen; null if it never came.
std::shared_ptr<ui::AlertController> alertOnScreen(Program& p, const std::string& message) {
  std::shared_ptr<ui::AlertController> alert;
  const bool shown = p.serveUntil([&] {
    auto screen = p.screen();
    alert = screen ? screen->failureAlert() : nullptr;
    if (!alert || alert->isBeingPresented() || p.front() != alert || !p.find(message))
      return false;
    return panelShareOnScreen(p, alert->viewForAction(*alert->actions().front())) > 0.6;
  });
  return shown ? alert : nullptr;
}

// The host restarts while the library's import or export dialog is open: the dialog goes, the
// alert shows, and its "OK" leads to the page.
TEST_F(SessionEndTest, TheHostEndingTheSessionClosesTheLibrarysFileDialog) {
  for (const char* which : {"import", "export"}) {
    SCOPED_TRACE(which);
    inChild(
        [which] {
          base::test::ScopedTempContainer container;
          unsetenv("FARVIEW_CHOOSER_FILE");
          unsetenv("FARVIEW_CHOOSER_FOLDER");
          Program p("");
          p.run([&] {
            ASSERT_TRUE(p.waitForPage());
            ASSERT_TRUE(p.connectAndWatch("e2e-pc")) << p.describe();
            ASSERT_TRUE(p.openOverlay()) << p.describe();
            auto settings = std::dynamic_pointer_cast<StreamSettingsViewController>(
                p.screen()->presentedViewController());
            ASSERT_TRUE(settings);
            ASSERT_TRUE(p.serveUntil([&] { return p.click(settings->keyboardSelectButton()); }));
            std::shared_ptr<VirtualControlLayoutLibraryViewController> library;
            ASSERT_TRUE(p.serveUntil([&] {
              library =
                  std::dynamic_pointer_cast<VirtualControlLayoutLibraryViewController>(p.front());
              return library && library->view()->window() && !library->isBeingPresented();
            })) << p.describe();
            p.serve(1.0);  // the overlay's leave and the library's arrival settle
            const auto button =
                std::string(which) == "import" ? library->importButton() : library->exportButton();
            ASSERT_TRUE(p.serveUntil([&] { return p.click(button); }));
            unsigned long dialog = 0;
            ASSERT_TRUE(p.serveUntil([&] { return (dialog = dialogOnScreen(p)) != 0; }, 60))
                << "no file dialog; " << p.describe();

            // The host restarts: it closes the session a second later.
            transport().vivuv_do_hotkeys_function(4);
            auto alert = alertOnScreen(p, "Closed By Host.");
            ASSERT_TRUE(alert) << "no alert on screen; " << p.describe();
            EXPECT_TRUE(p.serveUntil([&] { return !viewable(dialog); }, 5)) << "the dialog stayed";
            p.serve(0.5);
            EXPECT_EQ(p.front(), alert) << "the alert stays in front";

            ASSERT_TRUE(p.click(alert->viewForAction(*alert->actions().front())));
            ASSERT_TRUE(p.backOnThePage()) << p.describe();
            EXPECT_TRUE(Program::nothingHeld(p.hostState())) << p.hostState().dump();
            EXPECT_FALSE(viewable(dialog));
          });
        },
        240);
  }
}

// The link drops with the overlay open: the alert says the connection was lost, the overlay under
// it no longer shows a live stream, and "OK" leads to the page with nothing held.
TEST_F(SessionEndTest, ALostLinkIsReported) {
  inChild(
      [] {
        base::test::ScopedTempContainer container;
        // Late enough for the overlay to be open first on a loaded machine.
        Program p("[service kelvo018e2e-losing]\nlink_loss_after = 12\n");
        p.run([&] {
          ASSERT_TRUE(p.waitForPage());
          ASSERT_TRUE(p.connectAndWatch("e2e-losing")) << p.describe();
          ASSERT_TRUE(p.openOverlay()) << p.describe();
          auto overlay = std::dynamic_pointer_cast<StreamSettingsViewController>(
              p.screen()->presentedViewController());
          ASSERT_TRUE(overlay);

          auto alert = alertOnScreen(p, kConnectionLostMessage);
          ASSERT_TRUE(alert) << "no alert on screen; " << p.describe();
          EXPECT_EQ(alert->presentingViewController(), overlay);
          p.serve(1.5);  // the overlay refreshes its figures
          EXPECT_EQ(overlay->statusValueLabel()->text(),
                    StreamRuntimeViewController::kSessionEndedStatus);
          EXPECT_EQ(overlay->fpsValueLabel()->text(), "-- fps");

          ASSERT_TRUE(p.click(alert->viewForAction(*alert->actions().front())));
          ASSERT_TRUE(p.backOnThePage()) << p.describe();
          EXPECT_TRUE(Program::nothingHeld(p.hostState())) << p.hostState().dump();
        });
      },
      240);
}

}  // namespace
}  // namespace farview

// The desktop's file dialog on a real X server: it opens over a running host, a path typed into
// it with Return is the answer, Escape is a cancel, and the host's run loop keeps serving timers
// all the while.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/Timer.h"
#include "desktop/DesktopHost.h"
#include "ui/app/FileChooser.h"

// Last: Xlib's macros (None, True, Status...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace desktop {
namespace {

constexpr double kChooserDeadline = 60;
// Polls (10 ms apart) the dialog stays on screen before keys are typed into it.
constexpr int kSettleTicks = 50;

// Types `keys` through the test extension on a connection of its own, at the given point.
void typeIntoDialog(int x, int y, std::vector<KeySym> keys) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  for (KeySym sym : keys) {
    const KeyCode code = XKeysymToKeycode(display, sym);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
    // The location entry opens on the first key; give the dialog a moment between keys.
    usleep(20 * 1000);
  }
  XFlush(display);
  XCloseDisplay(display);
}

std::vector<KeySym> keysFor(const std::string& text) {
  std::vector<KeySym> keys;
  for (char c : text) {
    if (c == '/') keys.push_back(XK_slash);
    else if (c == '.') keys.push_back(XK_period);
    else if (c >= '0' && c <= '9') keys.push_back(XK_0 + (c - '0'));
    else keys.push_back(XK_a + (c - 'a'));
  }
  return keys;
}

// The dialog's window once it is on screen.
GtkWidget* shownDialog() {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* item = windows; item; item = item->next) {
    auto* widget = GTK_WIDGET(item->data);
    if (GTK_IS_FILE_CHOOSER(widget) && gtk_widget_get_mapped(widget)) found = widget;
  }
  g_list_free(windows);
  return found;
}

class NativeFileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::getenv("DISPLAY")) << "run under Xvfb (xvfb-run)";
    unsetenv("FARVIEW_CHOOSER_FILE");
    HostOptions options;
    options.portraitSize = {300, 400};
    host_ = std::make_unique<DesktopHost>(options);
    std::string error;
    ASSERT_TRUE(host_->start(&error)) << error;
    host_->setWindow(std::make_shared<ui::Window>());
    folder_ = std::filesystem::path("/tmp") / ("fvchooser" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / "plan.json") << "{}";
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  struct Round {
    std::vector<KeySym> keys;
    std::optional<std::optional<std::filesystem::path>> answer;
    int ticksWhileShown = 0;
  };

  // For each round in turn: asks for a file and, once the dialog shows, types the round's keys
  // into it. The host runs once for all of them (it does not start again after it ended).
  void ask(std::vector<Round>& rounds) {
    size_t current = 0;
    bool asked = false;
    std::thread user;
    auto poll = base::Timer::scheduledTimer(0.01, true, [&](base::Timer&) {
      if (current >= rounds.size()) return;
      Round& round = rounds[current];
      if (!asked) {
        asked = true;
        if (user.joinable()) user.join();
        ui::FileChooser::Request request;
        request.contentTypes = {"public.json", "public.text", "public.data"};
        ui::FileChooser::choose(request, [&](std::optional<std::filesystem::path> chosen) {
          rounds[current].answer = chosen;
          asked = false;
          if (++current == rounds.size()) host_->terminate();
        });
        return;
      }
      GtkWidget* dialog = shownDialog();
      if (!dialog) return;
      ++round.ticksWhileShown;
      // Keys sent before the dialog has settled on screen can land on widgets not yet realized.
      if (user.joinable() || round.ticksWhileShown < kSettleTicks) return;
      GdkWindow* window = gtk_widget_get_window(dialog);
      gdk_window_focus(window, GDK_CURRENT_TIME);
      int x = 0;
      int y = 0;
      gdk_window_get_origin(window, &x, &y);
      user = std::thread(typeIntoDialog, x + gtk_widget_get_allocated_width(dialog) / 2,
                         y + gtk_widget_get_allocated_height(dialog) / 2, round.keys);
    });
    auto deadline = base::Timer::scheduledTimer(kChooserDeadline, false, [&](base::Timer&) {
      ADD_FAILURE() << "the dialog gave no answer in round " << current;
      host_->terminate();
    });
    host_->run();
    poll->invalidate();
    deadline->invalidate();
    if (user.joinable()) user.join();
  }

  std::unique_ptr<DesktopHost> host_;
  std::filesystem::path folder_;
};

#if defined(__SANITIZE_ADDRESS__)
#define FARVIEW_DIALOG_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FARVIEW_DIALOG_ASAN 1
#endif
#endif

TEST_F(NativeFileDialogTest, ATypedPathIsTheAnswerAndEscapeCancels) {
#ifdef FARVIEW_DIALOG_ASAN
  // Under AddressSanitizer GTK's dialog once stopped serving the run loop after keys reached it
  // while its widgets were still being realized, and the program hung past every deadline; until
  // that is understood this case runs in the normal build only.
  GTEST_SKIP() << "the typed-keys dialog round hangs under AddressSanitizer (being looked into)";
#endif
  std::vector<KeySym> typed = keysFor((folder_ / "plan.json").string());
  typed.push_back(XK_Return);
  std::vector<Round> rounds = {{typed}, {{XK_Escape}}};
  ask(rounds);
  ASSERT_TRUE(rounds[0].answer);
  EXPECT_EQ(*rounds[0].answer, std::optional<std::filesystem::path>(folder_ / "plan.json"));
  EXPECT_GT(rounds[0].ticksWhileShown, kSettleTicks) << "the run loop kept serving timers";
  ASSERT_TRUE(rounds[1].answer);
  EXPECT_FALSE(*rounds[1].answer) << "Escape is a cancel";
  EXPECT_GE(rounds[1].ticksWhileShown, kSettleTicks);
}

}  // namespace
}  // namespace desktop

// The desktop's file dialog on a real X server: it opens over a running host, a path typed into
// it with Return is the answer, Escape is a cancel, and the host's run loop keeps serving timers
// all the while.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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

KeySym keySymFor(char c) {
  if (c == '/') return XK_slash;
  if (c == '.') return XK_period;
  if (c >= '0' && c <= '9') return XK_0 + (c - '0');
  return XK_a + (c - 'a');
}

// Presses and releases keys through the test extension, on a connection of its own. A key may
// stay down while the dialog is slow to take it, so the server's auto-repeat is off meanwhile.
class DialogTypist {
 public:
  DialogTypist() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    XKeyboardState state;
    XGetKeyboardControl(display_, &state);
    repeated_ = state.global_auto_repeat == AutoRepeatModeOn;
    XAutoRepeatOff(display_);
  }
  ~DialogTypist() {
    if (!display_) return;
    // A round cut short by the deadline leaves no key held on the server.
    if (held_ != NoSymbol) release(held_);
    if (repeated_) XAutoRepeatOn(display_);
    XCloseDisplay(display_);
  }
  DialogTypist(const DialogTypist&) = delete;
  DialogTypist& operator=(const DialogTypist&) = delete;

  bool connected() const { return display_ != nullptr; }
  void pointAt(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XFlush(display_);
  }
  void press(KeySym sym) {
    send(sym, True);
    held_ = sym;
  }
  void release(KeySym sym) {
    send(sym, False);
    held_ = NoSymbol;
  }

 private:
  void send(KeySym sym, Bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), down, CurrentTime);
    XFlush(display_);
  }
  Display* display_;
  KeySym held_ = NoSymbol;
  bool repeated_ = false;
};

// The dialog's window once it is on screen.
GtkWindow* shownDialog() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = windows; item; item = item->next) {
    auto* widget = GTK_WIDGET(item->data);
    if (GTK_IS_FILE_CHOOSER(widget) && gtk_widget_get_mapped(widget)) found = GTK_WINDOW(widget);
  }
  g_list_free(windows);
  return found;
}

// The widget keys typed now would reach, once it can take them: GTK drops (with a critical) keys
// for a widget not yet realized, and a path missing a letter makes the chooser open its own
// modal error box, whose nested GLib loop would stop the host's loop until someone closed it.
GtkWidget* readyFocus(GtkWindow* dialog) {
  if (!gtk_window_is_active(dialog)) return nullptr;
  GtkWidget* focus = gtk_window_get_focus(dialog);
  if (!focus || !gtk_widget_get_realized(focus) || !gtk_widget_get_mapped(focus) ||
      !gtk_widget_has_focus(focus)) {
    return nullptr;
  }
  return focus;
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

  // A round types `text` into the dialog (its first key opens the location entry), then `last`.
  struct Round {
    std::string text;
    KeySym last = XK_Return;
    std::optional<std::optional<std::filesystem::path>> answer;
    size_t sent = 0;  // keys of text + last sent so far
    std::string entryText;
    int ticksWhileShown = 0;
  };

  // For each round in turn: asks for a file and, once the dialog shows, types the round's keys
  // into it from a timer of the host's loop, each key only after the dialog has taken the one
  // before. The host runs once for all rounds (it does not start again after it ended).
  void ask(std::vector<Round>& rounds) {
    DialogTypist typist;
    ASSERT_TRUE(typist.connected());
    size_t current = 0;
    bool asked = false;
    auto poll = base::Timer::scheduledTimer(0.01, true, [&](base::Timer&) {
      if (current >= rounds.size()) return;
      Round& round = rounds[current];
      if (!asked) {
        asked = true;
        ui::FileChooser::Request request;
        request.contentTypes = {"public.json", "public.text", "public.data"};
        ui::FileChooser::choose(request, [&](std::optional<std::filesystem::path> chosen) {
          rounds[current].answer = chosen;
          asked = false;
          if (++current == rounds.size()) host_->terminate();
        });
        return;
      }
      GtkWindow* dialog = shownDialog();
      if (!dialog) return;
      ++round.ticksWhileShown;
      if (!gtk_window_is_active(dialog)) {
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(dialog));
        int x = 0;
        int y = 0;
        gdk_window_get_origin(window, &x, &y);
        typist.pointAt(x + gtk_widget_get_allocated_width(GTK_WIDGET(dialog)) / 2,
                       y + gtk_widget_get_allocated_height(GTK_WIDGET(dialog)) / 2);
        gdk_window_focus(window, GDK_CURRENT_TIME);
        return;
      }
      GtkWidget* focus = readyFocus(dialog);
      if (!focus || round.sent > round.text.size()) return;
      if (round.sent > 0) {
        // Typed keys land in the location entry, which may add a selected completion after them.
        if (!GTK_IS_ENTRY(focus)) return;
        round.entryText = gtk_entry_get_text(GTK_ENTRY(focus));
        if (round.entryText.compare(0, round.sent, round.text, 0, round.sent) != 0) return;
      }
      // A key comes up only once the dialog has taken it: the first one opens the location entry,
      // which its release would reach before the entry is realized.
      if (round.sent > 0) typist.release(keySymFor(round.text[round.sent - 1]));
      const bool last = round.sent == round.text.size();
      const KeySym key = last ? round.last : keySymFor(round.text[round.sent]);
      typist.press(key);
      if (last) typist.release(key);
      ++round.sent;
    });
    // The deadline is GLib's, not the host's: should the chooser open a modal box of its own, its
    // nested GLib loop still serves it, and closing the box lets the host's loop end.
    bool expired = false;
    std::function<void()> expire = [&] {
      expired = true;
      ADD_FAILURE() << "the dialog gave no answer in round " << current << " after "
                    << rounds[current].sent << " keys; its entry read \""
                    << rounds[current].entryText << "\"" << closeMessageBoxes();
      host_->terminate();
    };
    const guint deadline = g_timeout_add(
        static_cast<guint>(kChooserDeadline * 1000),
        [](gpointer data) {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        &expire);
    host_->run();
    poll->invalidate();
    if (!expired) g_source_remove(deadline);
  }

  // Closes the message boxes on screen; returns their texts.
  static std::string closeMessageBoxes() {
    std::string texts;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
      if (!GTK_IS_MESSAGE_DIALOG(item->data) || !gtk_widget_get_mapped(GTK_WIDGET(item->data))) {
        continue;
      }
      gchar* text = nullptr;
      gchar* detail = nullptr;
      g_object_get(item->data, "text", &text, "secondary-text", &detail, nullptr);
      texts += std::string("; a message box said \"") + (text ? text : "") + "\" (" +
               (detail ? detail : "") + ")";
      g_free(text);
      g_free(detail);
      gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_CLOSE);
    }
    g_list_free(windows);
    return texts;
  }

  std::unique_ptr<DesktopHost> host_;
  std::filesystem::path folder_;
};

TEST_F(NativeFileDialogTest, ATypedPathIsTheAnswerAndEscapeCancels) {
  const std::string path = (folder_ / "plan.json").string();
  std::vector<Round> rounds(2);
  rounds[0].text = path;
  rounds[1].last = XK_Escape;
  ask(rounds);
  ASSERT_TRUE(rounds[0].answer);
  EXPECT_EQ(*rounds[0].answer, std::optional<std::filesystem::path>(folder_ / "plan.json"));
  // Each key waited for a tick of the host's timer while the dialog was open.
  EXPECT_GT(rounds[0].ticksWhileShown, static_cast<int>(path.size()));
  ASSERT_TRUE(rounds[1].answer);
  EXPECT_FALSE(*rounds[1].answer) << "Escape is a cancel";
  EXPECT_GT(rounds[1].ticksWhileShown, 0);
}

}  // namespace
}  // namespace desktop

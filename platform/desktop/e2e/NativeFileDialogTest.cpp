// The desktop's file dialog on a real X server: it opens over a running host, belongs to the
// host's window (transient for it and modal), starts on the home folder and then on the folder
// used last, a path typed into it with Return is the answer, Escape is a cancel, and the host's
// run loop keeps serving timers all the while, GTK's own message boxes included.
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
#include "desktop/HostWindow.h"
#include "ui/app/FileChooser.h"

// Last: Xlib's macros (None, True, Status...) would break the headers above.
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace desktop {
namespace {

// Only a hang takes this long; under AddressSanitizer on a loaded machine a pass took up to 80 s.
constexpr double kChooserDeadline = 150;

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
    releaseHeld();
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
  void releaseHeld() {
    if (held_ != NoSymbol) release(held_);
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
// modal error box, which nobody here would close.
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
    int keys = 0;
    bool done = false;
    GtkWidget* entry = nullptr;
    int changes = 0;  // of the entry's text
    int changesAtPress = 0;
    std::string entryText;
    int ticksWhileShown = 0;
    // When the entry last changed while holding the round's text (GLib's monotonic clock, µs).
    gint64 completeSince = 0;
    int changesWhenComplete = -1;
    // What the dialog was when it first showed: the X window it is transient for, whether it is
    // modal, and the folder it opened on.
    unsigned long transientFor = 0;
    bool modal = false;
    std::string startFolder;
    // A folder dialog (else a file dialog).
    bool folder = false;
  };

  // The host's X11 window.
  unsigned long hostXWindow() const {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(host_->hostWindow().sdlWindow(), &info) ||
        info.subsystem != SDL_SYSWM_X11) {
      return 0;
    }
    return info.info.x11.window;
  }

  // The message box on screen, if any.
  static GtkWidget* shownMessageBox() {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* item = windows; item; item = item->next) {
      if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data))) {
        found = GTK_WIDGET(item->data);
      }
    }
    g_list_free(windows);
    return found;
  }

  // GTK's entry completion refilters on a 300 ms timeout of the same loop and may then insert the
  // rest of a file name it computed for an earlier text: the last key waits until the entry has
  // held the round's text for longer than that (timers of one loop fire in the order they fall
  // due, so by then any such insertion has run and shows as a change).
  static constexpr gint64 kCompletionSettleUs = 500 * 1000;

  // One key towards the round's text in the location entry, or its last key once the entry
  // holds exactly that text. A key waits until the entry changed after the one before: GTK drops
  // keys for widgets not yet realized, and resets the entry to its folder after a pause in
  // typing, so what the entry holds, not what was sent, says which key comes next (a backspace
  // where it went astray).
  static void typeStep(Round& round, GtkWidget* focus, DialogTypist& typist) {
    if (round.text.empty() || (!round.entry && round.keys == 0 && !GTK_IS_ENTRY(focus))) {
      const KeySym key = round.text.empty() ? round.last : keySymFor(round.text[0]);
      typist.press(key);
      if (round.text.empty()) {
        typist.release(key);
        round.done = true;
      }
      ++round.keys;
      return;
    }
    if (!round.entry) {
      if (!GTK_IS_ENTRY(focus)) return;
      round.entry = focus;
      // Cleared when the dialog goes, so that a round cut short can still let go of it.
      g_object_add_weak_pointer(G_OBJECT(focus), reinterpret_cast<gpointer*>(&round.entry));
      g_signal_connect(focus, "changed", G_CALLBACK(+[](GtkEditable*, gpointer changes) {
                         ++*static_cast<int*>(changes);
                       }),
                       &round.changes);
    } else if (focus != round.entry || round.changes == round.changesAtPress) {
      return;
    }
    typist.releaseHeld();
    round.entryText = gtk_entry_get_text(GTK_ENTRY(focus));
    int start = 0;
    int end = 0;
    const bool selected = gtk_editable_get_selection_bounds(GTK_EDITABLE(focus), &start, &end);
    // A selected completion after the cursor is not typed text (all ASCII here).
    const std::string typed =
        selected ? round.entryText.substr(0, static_cast<size_t>(start)) : round.entryText;
    size_t common = 0;
    while (common < typed.size() && common < round.text.size() &&
           typed[common] == round.text[common]) {
      ++common;
    }
    KeySym key = XK_BackSpace;
    if (typed == round.text)
      key = selected ? XK_Delete : round.last;
    else if (common == typed.size())
      key = keySymFor(round.text[common]);
    if (key == round.last) {
      const gint64 now = g_get_monotonic_time();
      if (round.changesWhenComplete != round.changes) {
        round.changesWhenComplete = round.changes;
        round.completeSince = now;
      }
      if (now - round.completeSince < kCompletionSettleUs) return;
    }
    typist.press(key);
    if (key == round.last) {
      typist.release(key);
      round.done = true;
    }
    round.changesAtPress = round.changes;
    ++round.keys;
  }

  // For each round in turn: asks for a file and, once the dialog shows, types the round's keys
  // into it from a timer of the host's loop. The host runs once for all rounds (it does not start
  // again after it ended).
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
        if (round.folder) {
          request.mode = ui::FileChooser::Mode::kChooseFolder;
        } else {
          request.contentTypes = {"public.json", "public.text", "public.data"};
        }
        ui::FileChooser::choose(request, [&](std::optional<std::filesystem::path> chosen) {
          rounds[current].answer = chosen;
          asked = false;
          if (++current == rounds.size()) host_->terminate();
        });
        return;
      }
      GtkWindow* dialog = shownDialog();
      if (!dialog) return;
      if (round.ticksWhileShown++ == 0 || round.startFolder.empty()) {
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(dialog));
        Window parent = 0;
        if (window && GDK_IS_X11_WINDOW(window)) {
          XGetTransientForHint(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), &parent);
        }
        round.transientFor = parent;
        round.modal = gtk_window_get_modal(dialog);
        if (gchar* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog))) {
          round.startFolder = current;
          g_free(current);
        }
      }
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
      // A key comes up only when the next goes down: the first one opens the location entry,
      // which its release would reach before the entry is realized.
      if (GtkWidget* focus = readyFocus(dialog); focus && !round.done) {
        typeStep(round, focus, typist);
      }
    });
    // The deadline is GLib's, not the host's: should the chooser open a modal box of its own, its
    // nested GLib loop still serves it, and closing the box lets the host's loop end.
    bool expired = false;
    std::function<void()> expire = [&] {
      expired = true;
      ADD_FAILURE() << "the dialog gave no answer in round " << current << " after "
                    << rounds[current].keys << " keys; its entry read \""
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
    for (Round& round : rounds) {
      if (!round.entry) continue;
      g_signal_handlers_disconnect_by_data(round.entry, &round.changes);
      g_object_remove_weak_pointer(G_OBJECT(round.entry),
                                   reinterpret_cast<gpointer*>(&round.entry));
    }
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
  const unsigned long host = hostXWindow();
  ASSERT_NE(host, 0u);
  for (const Round& round : rounds) {
    EXPECT_EQ(round.transientFor, host) << "the dialog belongs to the program's window";
    EXPECT_TRUE(round.modal);
  }
  EXPECT_EQ(rounds[0].startFolder, g_get_home_dir()) << "the first dialog opens on home";
  EXPECT_EQ(rounds[1].startFolder, folder_.string()) << "then on the folder used last";
  ASSERT_TRUE(rounds[0].answer);
  EXPECT_EQ(*rounds[0].answer, std::optional<std::filesystem::path>(folder_ / "plan.json"));
  // Each key waited for a tick of the host's timer while the dialog was open.
  EXPECT_GT(rounds[0].keys, static_cast<int>(path.size()));
  EXPECT_GE(rounds[0].ticksWhileShown, rounds[0].keys);
  ASSERT_TRUE(rounds[1].answer);
  EXPECT_FALSE(*rounds[1].answer) << "Escape is a cancel";
  EXPECT_GT(rounds[1].ticksWhileShown, 0);
}

// A GTK message box run the way GTK's dialogs run theirs (gtk_dialog_run, a nested GLib loop)
// while the host runs: the host's loop keeps going under it, its timers and its window served,
// until the box is closed.
TEST_F(NativeFileDialogTest, GtksMessageBoxLeavesTheHostRunning) {
  int ticksUnderBox = 0;
  bool boxShown = false;
  gint response = 0;
  auto tick = base::Timer::scheduledTimer(0.01, true, [&](base::Timer&) {
    GtkWidget* box = shownMessageBox();
    if (!box) return;
    boxShown = true;
    if (++ticksUnderBox == 30) gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_CLOSE);
  });
  std::function<void()> showBox = [&] {
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                            GTK_BUTTONS_OK, "文件夹不存在");
    response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    host_->terminate();
  };
  g_idle_add(
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      &showBox);
  // Should the host's loop stop under the box, GLib's own timeout still closes it.
  const guint deadline = g_timeout_add(
      static_cast<guint>(kChooserDeadline * 1000),
      [](gpointer) {
        if (GtkWidget* box = shownMessageBox()) {
          gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_NONE);
        }
        return G_SOURCE_REMOVE;
      },
      nullptr);
  host_->run();
  tick->invalidate();
  EXPECT_TRUE(boxShown);
  EXPECT_EQ(response, GTK_RESPONSE_CLOSE) << "the host's timer closed the box";
  EXPECT_GE(ticksUnderBox, 30);
  if (response == GTK_RESPONSE_CLOSE) g_source_remove(deadline);
}

// Closed from outside (the screen that asked goes away) while GTK's own message box runs over it
// in a loop of its own, as the chooser's error reports do: the reply comes at once, as a cancel,
// the box's loop returns, and both leave the screen while the host's loop goes on.
TEST_F(NativeFileDialogTest, ClosedFromOutsideItCancelsAndGoesWithItsMessageBox) {
  std::optional<std::optional<std::filesystem::path>> answer;
  GtkWidget* chooser = nullptr;
  bool boxAsked = false;
  bool closed = false;
  bool answeredInTheClose = false;
  gint boxResponse = 0;
  int ticksGone = 0;
  ui::FileChooser::Request request;
  request.contentTypes = {"public.json"};
  ui::FileChooser::choose(request,
                          [&](std::optional<std::filesystem::path> chosen) { answer = chosen; });
  std::function<void()> runBox = [&] {
    GtkWidget* box = gtk_message_dialog_new(
        GTK_WINDOW(chooser),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "文件夹不存在");
    boxResponse = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
  };
  auto tick = base::Timer::scheduledTimer(0.01, true, [&](base::Timer&) {
    if (!boxAsked) {
      GtkWindow* dialog = shownDialog();
      if (!dialog) return;
      boxAsked = true;
      chooser = GTK_WIDGET(dialog);
      g_object_add_weak_pointer(G_OBJECT(chooser), reinterpret_cast<gpointer*>(&chooser));
      g_idle_add(
          [](gpointer data) {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
          },
          &runBox);
      return;
    }
    if (!closed) {
      // Served by the box's loop from here on.
      if (!shownMessageBox()) return;
      closed = true;
      ui::FileChooser::closeOpenDialogs();
      answeredInTheClose = answer.has_value();
      return;
    }
    if (!chooser && !shownMessageBox() && ++ticksGone == 10) host_->terminate();
  });
  bool expired = false;
  std::function<void()> expire = [&] {
    expired = true;
    ADD_FAILURE() << "the dialog did not go" << closeMessageBoxes();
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
  tick->invalidate();
  if (!expired) g_source_remove(deadline);
  if (chooser) {
    g_object_remove_weak_pointer(G_OBJECT(chooser), reinterpret_cast<gpointer*>(&chooser));
  }
  EXPECT_TRUE(closed) << "the box showed over the dialog";
  EXPECT_TRUE(answeredInTheClose);
  ASSERT_TRUE(answer);
  EXPECT_FALSE(*answer) << "a cancel";
  EXPECT_EQ(boxResponse, GTK_RESPONSE_DELETE_EVENT);
  EXPECT_FALSE(shownDialog());
}

}  // namespace
}  // namespace desktop

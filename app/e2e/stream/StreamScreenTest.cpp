// The stream screen end to end: Farview started the way its main starts it, on a private X server
// with WebKitGTK showing the page, against the stand-in host. A person's keys and clicks come
// through the X server's test extension; the host's state comes from the state file it keeps.
//
// Each scenario runs in a child process of its own: the program starts from nothing each time,
// and the threads, descriptors and memory counted are the program's alone.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <SDL2/SDL.h>
#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>

#include "base/AtomicFile.h"
#include "base/KeyValueStore.h"
#include "desktop/InputTranslator.h"
#include "stream/editor/VirtualControlLayoutLibraryViewController.h"
#include "stream/overlay/VirtualGameButton.h"
#include "stream/plans/VirtualControlLayoutStore.h"

// Last: it brings Xlib's macros (None, True, Status...).
#include "StreamProgram.h"

namespace farview {
namespace {

using stream_e2e::haveDisplay;
using stream_e2e::inChild;
using stream_e2e::Program;

int countEntries(const char* folder) {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

// The page engine's shared-memory buffers (its drawing and messages): it lets go of them on its
// own schedule, sometimes twenty seconds or more after the page was last drawn.
bool isEngineBuffer(const std::filesystem::path& target) {
  return target.string().rfind("/memfd:WebKitSharedMemory", 0) == 0;
}

// The process's descriptors: those of the page engine's buffers, or all the others.
int countDescriptors(bool engineBuffers) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(entry.path(), ec);
    if (!ec && isEngineBuffer(target) == engineBuffers) ++n;
  }
  return n;
}

// What the process's descriptors lead to, for a failure message.
std::string descriptorTargets() {
  std::string targets;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(entry.path(), ec);
    targets += entry.path().filename().string() + " -> " + (ec ? "?" : target.string()) + "\n";
  }
  return targets;
}

// The names of the process's threads, sorted, for a failure message.
std::string threadNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& name : names) out += "[" + name + "] ";
  return out;
}

#ifdef FARVIEW_E2E_ASAN
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// Resident memory once the allocator has handed back what is free: what stays is what is held.
// Under AddressSanitizer freed memory sits in its quarantine and the shadow grows with it, so the
// heap still in use stands in for it there.
long residentKilobytes() {
#ifdef FARVIEW_E2E_ASAN
  return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#endif
  malloc_trim(0);
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Pixels that differ between two screenshots inside a window rectangle (in pixels).
int changedPixels(const gfx::Image& a, const gfx::Image& b, gfx::Rect area) {
  int changed = 0;
  for (int y = std::max(0, int(area.origin.y));
       y < std::min({a.pixelHeight(), b.pixelHeight(), int(area.origin.y + area.size.height)});
       ++y) {
    for (int x = std::max(0, int(area.origin.x));
         x < std::min({a.pixelWidth(), b.pixelWidth(), int(area.origin.x + area.size.width)});
         ++x) {
      const auto p = a.colorAt(x, y).rgba(), q = b.colorAt(x, y).rgba();
      if (std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue) > 0.2) {
        ++changed;
      }
    }
  }
  return changed;
}

class StreamScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveDisplay()) GTEST_SKIP() << "no X display: install Xvfb (scripts/setup does)";
  }
};

// The page's connect, then a person at the stream: the host's picture and sound, a typed key and a
// click reach the host, the quick menu's gear opens the settings overlay whose "8M" reaches the
// host's encoder once it is stored (on a full disk it says so and changes nothing), and "关闭流" returns to the page in portrait with nothing held on the host.
TEST_F(StreamScreenTest, ThePagesConnectKeysClicksTheGearAnd8MThenCloseStream) {
  inChild(
      [] {
        base::test::ScopedTempContainer container;
        Program p("");
        p.run([&] {
          ASSERT_TRUE(p.waitForPage()) << "the page did not load";
          p.connectThroughPage("e2e-pc", "1234");
          ASSERT_TRUE(p.serveUntil([&] { return p.showingPicture(); })) << "no picture";
          p.serve(0.5);
          auto screen = p.screen();
          // The host's sound: the audio device is open with audio queued on it.
          EXPECT_TRUE(p.serveUntil([] {
            const uint32_t device = currentAudioDevice();
            return device != 0 && SDL_GetQueuedAudioSize(device) > 0;
          })) << "no audio queued";
          const gfx::Size size = p.window()->bounds().size;
          ASSERT_GT(size.width, size.height) << "landscape";

          // The pointer over the host's picture, so that the keyboard is the stream's too.
          p.movePointer({size.width * 0.5, size.height * 0.75});
          p.movePointer({size.width * 0.55, size.height * 0.75});
          const auto before = p.folder() / "before.png";
          ASSERT_TRUE(p.program().host().saveScreenshot(before.string()));

          // A key typed on the keyboard goes into the host's Notes window.
          p.focusWindow();
          for (KeySym sym : {XK_h, XK_i}) {
            p.key(sym, true);
            p.key(sym, false);
          }
          ASSERT_TRUE(p.serveUntil([&] {
            base::Value s = p.hostState();
            return s.is_object() && s["text"] == "hi";
          })) << p.hostState().dump();

          // A click: the button is down on the host while the mouse button is, then up.
          p.button(1, true);
          ASSERT_TRUE(p.serveUntil([&] { return p.state("buttons", 0) == 1; }))
              << p.hostState().dump();
          p.serve(0.3);  // the picture that shows the ring
          const auto clicked = p.folder() / "clicked.png";
          ASSERT_TRUE(p.program().host().saveScreenshot(clicked.string()));
          p.button(1, false);
          ASSERT_TRUE(p.serveUntil([&] { return p.state("buttons", 1) == 0; }))
              << p.hostState().dump();

          // Both show in the host's picture: text in the Notes window, a ring at the pointer.
          auto a = gfx::Image::fromFile(before.string(), 1);
          auto b = gfx::Image::fromFile(clicked.string(), 1);
          ASSERT_TRUE(a && b);
          const double sx = a->pixelWidth() / 640.0, sy = a->pixelHeight() / 360.0;
          const base::Value pointer = p.hostState()["pointer"];
          const double px = pointer[0].get<double>() * sx, py = pointer[1].get<double>() * sy;
          EXPECT_GT(changedPixels(*a, *b, {px - 30, py - 30, 60, 60}), 30)
              << "no ring around the click; see " << clicked;
          // The Notes window's text area: 4 % to 52 % across, 11 % to 47 % down.
          EXPECT_GT(
              changedPixels(*a, *b,
                            {640 * 0.04 * sx, 360 * 0.11 * sy, 640 * 0.2 * sx, 360 * 0.12 * sy}),
              10)
              << "no typed text in the host's Notes; see " << clicked;

          // The quick menu's gear opens the overlay. Its "8M" on a full disk is not kept: it says
          // so and the host's encoder keeps its rate; with room again "8M" reaches the encoder.
          ASSERT_TRUE(p.openOverlay()) << "no settings overlay; " << p.describe();
          const base::Value rate = p.hostState()["bitrateKbps"];
          base::KeyValueStore::setDiskFullForTesting(true);
          ASSERT_TRUE(p.clickWhenThere("stream.settings.bitrate.8m")) << "no reachable 8M";
          // Full until the click has been taken, however late a busy machine delivers it.
          ASSERT_TRUE(p.serveUntil([&] { return p.find("保存失败") != nullptr; })) << p.describe();
          base::KeyValueStore::setDiskFullForTesting(false);
          EXPECT_TRUE(p.find(std::string("设置未能保存\n") + std::strerror(ENOSPC)));
          p.serve(0.5);
          EXPECT_EQ(p.hostState()["bitrateKbps"], rate) << p.hostState().dump();
          ASSERT_TRUE(p.clickWhenThere("知道了")) << p.describe();
          ASSERT_TRUE(p.serveUntil([&] { return p.find("保存失败") == nullptr; }));
          ASSERT_TRUE(p.clickWhenThere("stream.settings.bitrate.8m")) << "no reachable 8M";
          ASSERT_TRUE(p.serveUntil([&] {
            return p.state("bitrateKbps", 0) == 8000 && !p.state("automaticBitrate", true);
          })) << p.hostState().dump();

          // "关闭流" leaves: the page in portrait, the session closed with nothing held.
          ASSERT_TRUE(p.clickWhenThere("stream.settings.exitStream")) << "no reachable 关闭流";
          ASSERT_TRUE(p.backOnThePage()) << p.describe();
          EXPECT_TRUE(Program::nothingHeld(p.hostState())) << p.hostState().dump();
          EXPECT_EQ(p.window()->interfaceOrientation(), ui::InterfaceOrientation::kPortrait);
          // The transport's threads close the device as the session ends, soon after.
          EXPECT_TRUE(p.serveUntil([] { return currentAudioDevice() == 0; }))
              << "the audio device stayed open";
        });
      },
      240);
}

// With a game-style mouse the stream captures the pointer. A Shift tapped alone reaches the host
// held as long as it was (its press waits for a possible chord). Ctrl+Alt+Shift frees the pointer
// without the host seeing any of the three keys; freed, a click on the gear opens the settings
// overlay (whose Escape closes it, typed nowhere else) and closing it leaves the pointer free: a
// click on the keyboard icon opens the keyboard panel and reaches no host button. Only a click on
// the picture captures the pointer again.
TEST_F(StreamScreenTest, AFreedControllerMouseClicksTheControlsAndTheChordStaysLocal) {
  inChild(
      [] {
        base::test::ScopedTempContainer container;
        DesktopProgram::Options options;
        options.host.controllerMouse = true;
        Program p("", options);
        p.run([&] {
          using Lock = desktop::InputTranslator::PointerLock;
          auto lock = [&] { return p.program().host().input().pointerLock(); };
          ASSERT_TRUE(p.waitForPage()) << "the page did not load";
          ASSERT_TRUE(p.connectAndWatch("e2e-pc")) << p.describe();
          ASSERT_TRUE(p.serveUntil([&] { return lock() == Lock::kLocked; }));
          p.focusWindow();

          // Shift held 120 ms: the host has it down about that long (its own times).
          const double held = 0.12;
          p.key(XK_Shift_L, true);
          p.serve(held - 0.05);
          p.key(XK_Shift_L, false);
          base::Value keys;
          ASSERT_TRUE(p.serveUntil([&] {
            keys = p.state("keys", base::Value());
            return keys.size() >= 2 && keys.back()["down"] == false;
          })) << p.hostState().dump();
          const base::Value& down = keys[keys.size() - 2];
          const base::Value& up = keys.back();
          EXPECT_EQ(down["key"], up["key"]);
          EXPECT_EQ(down["down"], true);
          const double gap = (up["ms"].get<int64_t>() - down["ms"].get<int64_t>()) / 1000.0;
          // Not a tap of no length; the exact length is the translator's own test (a starved
          // program under the sanitizers can read both X events late and fall back to its clock).
          EXPECT_GE(gap, 0.01) << keys.dump();
          EXPECT_LE(gap, held + 1.0) << keys.dump();

          auto chord = [&] {
            p.keys({XK_Shift_L, XK_Control_L, XK_Alt_L}, true);
            const bool released = p.serveUntil([&] { return lock() == Lock::kReleased; });
            p.serve(0.5);
            EXPECT_TRUE(Program::nothingHeld(p.hostState()))
                << "with the chord held: " << p.hostState().dump();
            p.keys({XK_Alt_L, XK_Control_L, XK_Shift_L}, false);
            return released;
          };
          ASSERT_TRUE(chord());

          // The overlay has the pointer while it is up; closed, the pointer stays free.
          ASSERT_TRUE(p.openOverlay()) << "the gear takes no click; " << p.describe();
          EXPECT_EQ(lock(), Lock::kOff);
          p.key(XK_Escape, true);
          p.key(XK_Escape, false);
          ASSERT_TRUE(p.serveUntil([&] { return !p.screen()->presentedViewController(); }))
              << "Escape leaves the overlay up";
          p.serve(0.5);
          EXPECT_EQ(lock(), Lock::kReleased) << "closing the overlay captured the pointer";

          ASSERT_TRUE(
              p.serveUntil([&] { return p.click(p.screen()->floatingMenu()->keyboardButton()); }));
          EXPECT_TRUE(p.serveUntil([&] { return p.screen()->keyboardPanelVisible(); }))
              << "the keyboard icon did not open the panel";
          p.serve(0.3);
          EXPECT_EQ(lock(), Lock::kReleased);
          EXPECT_EQ(p.state("buttonPresses", -1), 0) << p.hostState().dump();
          p.screen()->hideKeyboardPanelAnimated(false);

          const gfx::Size size = p.window()->bounds().size;
          p.movePointer({size.width * 0.5, size.height * 0.6});
          p.button(1, true);
          p.button(1, false);
          ASSERT_TRUE(p.serveUntil([&] { return lock() == Lock::kLocked; }))
              << "a click on the picture leaves the pointer free";
          p.serve(0.5);
          const base::Value s = p.hostState();
          EXPECT_TRUE(Program::nothingHeld(s)) << s.dump();
          EXPECT_EQ(s["buttonPresses"], 0) << "the capturing click reached the host";
          EXPECT_EQ(s["keys"], keys) << "the chord or the overlay's Escape reached the host";
        });
      },
      240);
}

// With the pointer captured, a Shift held alone reaches the host held as long as it was pressed,
// however long: its press waits for a possible chord, and its release then waits as long.
TEST_F(StreamScreenTest, AModifierHeldAloneReachesTheHostHeldAsLongAsItWasPressed) {
  inChild(
      [] {
        base::test::ScopedTempContainer container;
        DesktopProgram::Options options;
        options.host.controllerMouse = true;
        Program p("", options);
        p.run([&] {
          using Lock = desktop::InputTranslator::PointerLock;
          ASSERT_TRUE(p.waitForPage()) << "the page did not load";
          ASSERT_TRUE(p.connectAndWatch("e2e-pc")) << p.describe();
          ASSERT_TRUE(p.serveUntil(
              [&] { return p.program().host().input().pointerLock() == Lock::kLocked; }));
          p.focusWindow();
          // The server's own times of the keys, as the program's window gets them.
          Display* watcher = XOpenDisplay(nullptr);
          ASSERT_TRUE(watcher);
          SDL_SysWMinfo info;
          SDL_VERSION(&info.version);
          ASSERT_TRUE(SDL_GetWindowWMInfo(p.program().host().hostWindow().sdlWindow(), &info));
          XSelectInput(watcher, info.info.x11.window, KeyPressMask | KeyReleaseMask);
          XSync(watcher, False);
          const KeyCode shift = XKeysymToKeycode(watcher, XK_Shift_L);
          auto serverHold = [&]() -> std::optional<double> {
            XSync(watcher, False);
            std::optional<Time> down, up;
            while (XPending(watcher)) {
              XEvent e;
              XNextEvent(watcher, &e);
              if (e.xkey.keycode != shift) continue;
              if (e.type == KeyPress) down = e.xkey.time;
              if (e.type == KeyRelease) up = e.xkey.time;
            }
            if (!down || !up) return std::nullopt;
            return (*up - *down) / 1000.0;
          };
          // A release can only come late when the machine is busy (its timer fires late), never
          // early: a hold the host saw too long is tried again, at most twice; one seen too short
          // fails at once.
          for (const double hold : {0.06, 0.2, 0.4, 0.5, 0.7, 1.0, 1.5}) {
            for (int attempt = 0; attempt < 3; ++attempt) {
              SCOPED_TRACE("held " + std::to_string(hold) + " s, attempt " +
                           std::to_string(attempt));
              // The host keeps the last few keys: this hold's come after the last one so far.
              const base::Value earlier = p.state("keys", base::Value::array());
              const int64_t after = earlier.empty() ? -1 : earlier.back()["ms"].get<int64_t>();
              const double pressed = base::Clock::now();
              p.key(XK_Shift_L, true);
              p.serve(std::max(0.0, hold - (base::Clock::now() - pressed)));
              p.key(XK_Shift_L, false);
              // As long as the server had it down, however late this loop let go.
              const std::optional<double> held = serverHold();
              ASSERT_TRUE(held) << "the window got no Shift";
              base::Value keys;
              ASSERT_TRUE(p.serveUntil([&] {
                keys = p.state("keys", base::Value::array());
                return keys.size() >= 2 && keys.back()["down"] == false &&
                       keys.back()["ms"].get<int64_t>() > after;
              })) << p.hostState().dump();
              const base::Value& down = keys[keys.size() - 2];
              const base::Value& up = keys.back();
              ASSERT_GT(down["ms"].get<int64_t>(), after) << keys.dump();
              EXPECT_EQ(down["key"], up["key"]);
              EXPECT_EQ(down["down"], true);
              const double gap = (up["ms"].get<int64_t>() - down["ms"].get<int64_t>()) / 1000.0;
              const double margin = std::max(0.25 * *held, 0.06);
              EXPECT_GE(gap, *held - margin) << keys.dump();
              EXPECT_TRUE(Program::nothingHeld(p.hostState())) << p.hostState().dump();
              if (gap <= *held + margin) break;
              if (attempt == 2)
                ADD_FAILURE() << "held " << gap << " s for " << *held << ": " << keys.dump();
            }
          }
          XCloseDisplay(watcher);
        });
      },
      240);
}

// A connect that fails shows "Connect Status" with the reason; its "OK" returns to the page.
TEST_F(StreamScreenTest, FailedConnectsShowConnectStatusAndOkReturnsToThePage) {
  inChild(
      [] {
        base::test::ScopedTempContainer container;
        Program p("[service kelvo018e2e-closing]\nclose_after = 1\n");
        p.run([&] {
          ASSERT_TRUE(p.waitForPage());
          struct Case {
            const char* serviceId;
            const char* password;
            const char* message;
          };
          for (const Case& c : {Case{"e2e-pc", "wrong1", "Auth Failed."},
                                Case{"e2e-offline", "1234", "Device Offline."},
                                Case{"e2e-closing", "1234", "Closed By Host."}}) {
            SCOPED_TRACE(c.message);
            p.forgetHostState();
            p.connectThroughBridge(c.serviceId, c.password);
            std::shared_ptr<ui::AlertController> alert;
            ASSERT_TRUE(p.serveUntil([&] {
              auto screen = p.screen();
              alert = screen ? screen->failureAlert() : nullptr;
              return alert && !alert->isBeingPresented() && p.find("OK");
            })) << "no alert";
            EXPECT_EQ(alert->title(), "Connect Status");
            EXPECT_EQ(alert->message(), c.message);
            // What is on screen says so too.
            EXPECT_TRUE(p.find("Connect Status"));
            EXPECT_TRUE(p.find(c.message));
            ASSERT_TRUE(p.clickWhenThere("OK")) << "no reachable OK";
            ASSERT_TRUE(p.backOnThePage()) << p.describe();
            EXPECT_TRUE(Program::nothingHeld(p.hostState()));
            EXPECT_FALSE(alert->presentingViewController()) << "the alert stayed";
          }
        });
      },
      240);
}

// Leaving while the host is still answering, while frames come, and (minimised) with the failure
// alert up: each returns to the page with the session closed, and nothing comes back after.
TEST_F(StreamScreenTest, LeavingDuringTheConnectDuringFramesAndMinimisedWithTheAlert) {
  inChild(
      [] {
        base::test::ScopedTempContainer container;
        Program p("[service kelvo018e2e-slow]\nhandshake_ms = 4000\n");
        p.run([&] {
          ASSERT_TRUE(p.waitForPage());
          auto leaveThroughTheOverlay = [&] {
            ASSERT_TRUE(p.openOverlay()) << "no settings overlay; " << p.describe();
            ASSERT_TRUE(p.clickWhenThere("stream.settings.exitStream")) << "no reachable 关闭流";
          };

          {
            SCOPED_TRACE("during the connect");
            p.forgetHostState();
            p.connectThroughBridge("e2e-slow", "1234");
            ASSERT_TRUE(p.serveUntil([&] {
              return p.screen() && p.program().host().frontScreen().landscape &&
                     !p.screen()->isBeingPresented();
            }));
            EXPECT_EQ(p.screen()->streamConnectionStatusText(), "连接中");
            leaveThroughTheOverlay();
            ASSERT_TRUE(p.backOnThePage()) << p.describe();
            // The host would have answered by now: nothing of it reaches the page.
            p.serve(4.5);
            EXPECT_TRUE(p.onPage());
            EXPECT_TRUE(p.hostClosed());
          }
          {
            SCOPED_TRACE("during frames");
            ASSERT_TRUE(p.connectAndWatch("e2e-pc"));
            p.serve(0.5);
            leaveThroughTheOverlay();
            ASSERT_TRUE(p.backOnThePage()) << p.describe();
            EXPECT_TRUE(Program::nothingHeld(p.hostState()));
          }
          {
            SCOPED_TRACE("minimised with the alert up");
            p.forgetHostState();
            p.connectThroughBridge("e2e-pc", "wrong1");
            ASSERT_TRUE(p.serveUntil([&] {
              auto screen = p.screen();
              return screen && screen->failureAlert() && p.find("OK");
            }));
            std::weak_ptr<ui::AlertController> alert = p.screen()->failureAlert();
            // What the window system reports when the window is minimised, and later restored.
            SDL_Event event{};
            event.type = SDL_WINDOWEVENT;
            event.window.windowID = SDL_GetWindowID(p.program().host().hostWindow().sdlWindow());
            event.window.event = SDL_WINDOWEVENT_MINIMIZED;
            SDL_PushEvent(&event);
            ASSERT_TRUE(p.backOnThePage()) << p.describe();
            EXPECT_TRUE(!alert.lock() || !alert.lock()->presentingViewController())
                << "the alert stayed over the page";
            event.window.event = SDL_WINDOWEVENT_RESTORED;
            SDL_PushEvent(&event);
            p.serve(0.5);
            EXPECT_TRUE(p.onPage());
          }
        });
      },
      240);
}

// The window closed, SIGTERM, or SIGHUP (its terminal closed) while frames come with a key held:
// the program leaves the stream on its way out. The host hears the close with nothing held before
// the program ends, and the session's choices are stored.
TEST_F(StreamScreenTest, QuittingMidStreamLeavesTheStreamFirst) {
  for (const char* how : {"window closed", "SIGTERM", "SIGHUP"}) {
    SCOPED_TRACE(how);
    inChild(
        [how] {
          base::test::ScopedTempContainer container;
          Program p("");
          p.run([&] {
            ASSERT_TRUE(p.waitForPage());
            ASSERT_TRUE(p.connectAndWatch("e2e-pc"));
            const gfx::Size size = p.window()->bounds().size;
            p.movePointer({size.width * 0.5, size.height * 0.6});
            p.movePointer({size.width * 0.55, size.height * 0.6});
            p.focusWindow();
            p.key(XK_a, true);
            ASSERT_TRUE(p.serveUntil([&] {
              return p.state("heldKeys", base::Value()).size() == 1;
            })) << p.hostState().dump();
            // A choice kept in memory until the leave stores it.
            p.screen()->resolutionAs720P();
            p.serve(0.2);

            if (std::string(how) == "SIGTERM") {
              std::raise(SIGTERM);
            } else if (std::string(how) == "SIGHUP") {
              std::raise(SIGHUP);
            } else {
              SDL_Event event{};
              event.type = SDL_WINDOWEVENT;
              event.window.windowID = SDL_GetWindowID(p.program().host().hostWindow().sdlWindow());
              event.window.event = SDL_WINDOWEVENT_CLOSE;
              SDL_PushEvent(&event);
            }
            ASSERT_TRUE(
                p.serveUntil([&] { return p.program().host().lifecycle().isTerminating(); }, 5));
            // Nothing more is served: the program would end here.
            EXPECT_TRUE(p.hostClosed()) << p.hostState().dump();
            EXPECT_TRUE(Program::nothingHeld(p.hostState())) << p.hostState().dump();
            auto stored = Settings::getStoredSettings();
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->resolution(), 1);
            EXPECT_GT(stored->width(), 0) << "the video size";
            p.key(XK_a, false);  // the X server is shared with the next tests
            // The stop came inside this script's own serving: the loop around it stops here.
            base::RunLoop::main().stop();
          });
        },
        240);
  }
}

// Fifty connects and leaves, some leaving with a key or a mouse button held down: nothing stays
// held on the host, and from the fifth on the program's threads, descriptors and memory come back
// to where they were.
TEST_F(StreamScreenTest, FiftyConnectsAndLeavesLeakNothingAndLeaveNothingHeld) {
  inChild(
      [] {
        base::test::ScopedTempContainer container;
        Program p("");
        p.run([&] {
          ASSERT_TRUE(p.waitForPage());
          constexpr int kCycles = 50;
          constexpr int kBaseline = 5;
          int baseThreads = 0, baseDescriptors = 0, baseEngineBuffers = 0;
          long baseKilobytes = 0;
          std::string baseNames;
          std::string baseTargets;
          for (int cycle = 1; cycle <= kCycles; ++cycle) {
            SCOPED_TRACE("cycle " + std::to_string(cycle));
            ASSERT_TRUE(p.connectAndWatch("e2e-pc"));
            const gfx::Size size = p.window()->bounds().size;
            // The first hover only sets where the pointer starts; the second places it.
            p.movePointer({size.width * 0.5, size.height * 0.6});
            p.movePointer({size.width * (0.3 + 0.01 * cycle), size.height * 0.6});
            if (cycle == 1) p.focusWindow();
            const bool holdKey = cycle % 4 == 1 || cycle % 4 == 3;
            const bool holdButton = cycle % 4 == 2 || cycle % 4 == 3;
            if (holdKey) p.key(XK_a, true);
            if (holdButton) p.button(1, true);
            if (holdKey || holdButton) {
              ASSERT_TRUE(p.serveUntil([&] {
                base::Value s = p.hostState();
                return s.is_object() && (!holdKey || s["heldKeys"].size() == 1) &&
                       (!holdButton || s["buttons"] == 1);
              })) << p.hostState().dump();
            }
            if (cycle % 4 == 3) {
              // Minimised with both held: the program goes to the background and leaves.
              SDL_Event event{};
              event.type = SDL_WINDOWEVENT;
              event.window.windowID = SDL_GetWindowID(p.program().host().hostWindow().sdlWindow());
              event.window.event = SDL_WINDOWEVENT_MINIMIZED;
              SDL_PushEvent(&event);
              ASSERT_TRUE(p.backOnThePage()) << p.describe();
              event.window.event = SDL_WINDOWEVENT_RESTORED;
              SDL_PushEvent(&event);
            } else {
              p.screen()->exitStreamRequested();  // the overlay's "关闭流"
              ASSERT_TRUE(p.backOnThePage()) << p.describe();
            }
            EXPECT_TRUE(Program::nothingHeld(p.hostState())) << p.hostState().dump();
            if (holdButton) p.button(1, false);
            if (holdKey) p.key(XK_a, false);

            if (cycle < kBaseline) continue;
            if (cycle == kBaseline) {
              p.serve(1.0);
              baseThreads = countEntries("/proc/self/task");
              baseNames = threadNames();
              baseDescriptors = countDescriptors(false);
              baseEngineBuffers = countDescriptors(true);
              baseTargets = descriptorTargets();
              baseKilobytes = residentKilobytes();
              continue;
            }
            // Threads that served the session may take a moment to end. A busy machine makes
            // worker pools grow for a while: ours, and the page engine's garbage-collector
            // helpers (started when a collection runs), each leave after 10 s without work. A
            // thread that stays past that is a leak. A descriptor may be in use a while longer (a
            // store's flush to disk on a busy machine): two over the count are let pass at each
            // cycle, as a leak grows; at the end every one must be gone. The page engine's buffers
            // are counted at the end.
            const auto settled = [&] {
              return countEntries("/proc/self/task") <= baseThreads &&
                     countDescriptors(false) <= baseDescriptors;
            };
            if (!p.serveUntil(settled, 5)) {
              std::printf("cycle %d, still there after 5 s: %s\n", cycle, threadNames().c_str());
              p.serveUntil(settled, 12);
            }
            EXPECT_LE(countEntries("/proc/self/task"), baseThreads)
                << "now: " << threadNames() << "\nat cycle " << kBaseline << ": " << baseNames;
            EXPECT_LE(countDescriptors(false), baseDescriptors + 2)
                << "now:\n"
                << descriptorTargets() << "at cycle " << kBaseline << ":\n"
                << baseTargets;
            EXPECT_LE(residentKilobytes() - baseKilobytes, 16 * 1024);
          }
          p.serveUntil([&] { return countDescriptors(false) <= baseDescriptors; }, 30);
          EXPECT_LE(countDescriptors(false), baseDescriptors)
              << "now:\n"
              << descriptorTargets() << "at cycle " << kBaseline << ":\n"
              << baseTargets;
          // One more held a while is the engine's way; one per connect would be a leak.
          EXPECT_LE(countDescriptors(true), baseEngineBuffers + 3) << descriptorTargets();
          std::printf(
              "after %d cycles: %d threads, %d descriptors and %d of the page engine's buffers, "
              "%ld kB resident (cycle %d: %d, %d, %d, %ld kB)\n",
              kCycles, countEntries("/proc/self/task"), countDescriptors(false),
              countDescriptors(true), residentKilobytes(), kBaseline, baseThreads, baseDescriptors,
              baseEngineBuffers, baseKilobytes);
        });
      },
      600);
}

// The plan library from the settings overlay's "选择": a plan file picked on the desktop is
// imported, a hostile one is refused with the library's stored bytes unchanged, and "导出当前"
// leaves the current plan's file in the chosen folder; "使用" puts the imported plan's key on the
// panel, and pressing it holds that key on the host until the button comes up.
TEST_F(StreamScreenTest, ThePlanLibraryImportsRefusesAHostileFileAndExports) {
  inChild(
      [] {
        base::test::ScopedTempContainer container;
        Program p("");
        p.run([&] {
          ASSERT_TRUE(p.waitForPage());
          ASSERT_TRUE(p.connectAndWatch("e2e-pc"));
          ASSERT_TRUE(p.openOverlay()) << p.describe();
          auto settings = std::dynamic_pointer_cast<StreamSettingsViewController>(
              p.screen()->presentedViewController());
          ASSERT_TRUE(settings);
          ASSERT_TRUE(p.serveUntil([&] { return p.click(settings->keyboardSelectButton()); }));
          // The top of what the stream screen presents.
          auto top = [&]() -> std::shared_ptr<ui::ViewController> {
            std::shared_ptr<ui::ViewController> c = p.screen();
            while (c && c->presentedViewController()) c = c->presentedViewController();
            if (auto n = std::dynamic_pointer_cast<ui::NavigationController>(c))
              return n->topViewController();
            return c;
          };
          std::shared_ptr<VirtualControlLayoutLibraryViewController> library;
          ASSERT_TRUE(p.serveUntil([&] {
            library = std::dynamic_pointer_cast<VirtualControlLayoutLibraryViewController>(top());
            return library && library->view()->window() && !library->isBeingPresented();
          })) << p.describe();
          p.serve(1.0);  // the overlay's leave and the library's arrival settle
          auto alertAfterClicking = [&](const std::shared_ptr<ui::Button>& button) {
            std::shared_ptr<ui::AlertController> alert;
            EXPECT_TRUE(p.serveUntil([&] { return p.click(button); }));
            EXPECT_TRUE(p.serveUntil([&] {
              alert = std::dynamic_pointer_cast<ui::AlertController>(top());
              return alert != nullptr;
            })) << p.describe();
            if (alert) alert->dismiss(false);
            p.serve(0.3);
            return alert ? alert->title() : std::string();
          };

          const auto good = p.folder() / "plan.json";
          std::ofstream(good) << R"({"schemaVersion": 1, "planInfo": {"planId": "e2e-keys",
              "planName": "键盘"}, "virtualKeys": [{"keyId": "key_a", "keyType": "keyboard_key",
              "binding": {"androidKeyCode": 29}}]})";
          setenv("FARVIEW_CHOOSER_FILE", good.c_str(), 1);
          EXPECT_EQ(alertAfterClicking(library->importButton()), "导入成功");
          bool listed = false;
          for (const auto& plan : VirtualControlLayoutStore::allPlans())
            listed = listed || plan->identifier() == "e2e-keys";
          EXPECT_TRUE(listed);

          auto store = base::KeyValueStore::defaultStore();
          auto bytes = [&] {
            return std::make_tuple(
                store->getDataForKey(VirtualControlLayoutStore::kPlanLibraryKey),
                store->getDataForKey(VirtualControlLayoutStore::kBuiltInOverrideKey),
                store->getStringForKey(VirtualControlLayoutStore::kPlanSelectedKey));
          };
          const auto before = bytes();
          setenv("FARVIEW_CHOOSER_FILE", "/dev/zero", 1);
          EXPECT_EQ(alertAfterClicking(library->importButton()), "导入失败");
          EXPECT_EQ(bytes(), before);
          unsetenv("FARVIEW_CHOOSER_FILE");

          const auto out = p.folder() / "out";
          std::filesystem::create_directories(out);
          setenv("FARVIEW_CHOOSER_FOLDER", out.c_str(), 1);
          ASSERT_TRUE(p.serveUntil([&] { return p.click(library->exportButton()); }));
          const auto expected = VirtualControlLayoutStore::exportCurrentPlanJSONString();
          ASSERT_TRUE(expected);
          const std::string name =
              VirtualControlLayoutLibraryViewController::exportFileNameForPlanName(
                  VirtualControlLayoutStore::currentPlan()->name());
          EXPECT_TRUE(p.serveUntil([&] { return std::filesystem::exists(out / name); }))
              << (out / name);
          EXPECT_EQ(base::readFile(out / name), expected);
          auto doneSays = [&](const std::string& text) {
            const bool said = p.serveUntil([&] {
              auto alert = std::dynamic_pointer_cast<ui::AlertController>(top());
              return alert && !alert->isBeingPresented() && p.find(text) != nullptr;
            });
            if (said) {
              EXPECT_TRUE(p.clickWhenThere("知道了"));
            }
            EXPECT_TRUE(p.serveUntil([&] { return top() == library; })) << p.describe();
            return said;
          };
          EXPECT_TRUE(doneSays("已导出到 " + out.string())) << "no word of where the file went";

          // Into a folder that is not there: "导出失败" with the system's reason, on screen.
          setenv("FARVIEW_CHOOSER_FOLDER", (p.folder() / "missing").c_str(), 1);
          p.serve(0.6);  // the buttons' double-tap guard
          ASSERT_TRUE(p.serveUntil([&] { return p.click(library->exportButton()); }));
          EXPECT_TRUE(p.serveUntil([&] {
            auto alert = std::dynamic_pointer_cast<ui::AlertController>(top());
            return alert && !alert->isBeingPresented() && p.find("导出失败") &&
                   p.find(std::strerror(ENOENT)) != nullptr;
          })) << p.describe();
          // Its one button is what Escape takes.
          p.focusWindow();
          p.key(XK_Escape, true);
          p.key(XK_Escape, false);
          EXPECT_TRUE(p.serveUntil([&] { return top() == library; })) << p.describe();
          EXPECT_FALSE(std::filesystem::exists(p.folder() / "missing"));

          // Into a folder that holds a file of that name: a prompt; "取消" keeps the old file
          // byte for byte, "替换" replaces it.
          setenv("FARVIEW_CHOOSER_FOLDER", out.c_str(), 1);
          const std::string older = "an older export\n";
          for (const char* answer : {"取消", "替换"}) {
            SCOPED_TRACE(answer);
            ASSERT_TRUE(base::writeFileAtomically(out / name, older));
            p.serve(0.6);
            ASSERT_TRUE(p.serveUntil([&] { return p.click(library->exportButton()); }));
            std::shared_ptr<ui::AlertController> prompt;
            ASSERT_TRUE(p.serveUntil([&] {
              prompt = std::dynamic_pointer_cast<ui::AlertController>(top());
              return prompt && !prompt->isBeingPresented() && p.find("替换") && p.find("取消");
            })) << "no prompt; " << p.describe();
            EXPECT_NE(prompt->title().find(name), std::string::npos) << prompt->title();
            EXPECT_EQ(base::readFile(out / name), older) << "replaced before the answer";
            ASSERT_TRUE(p.clickWhenThere(answer));
            if (std::string(answer) == "替换") {
              EXPECT_TRUE(doneSays("已导出到 " + out.string()));
            }
            ASSERT_TRUE(p.serveUntil([&] { return top() == library; })) << p.describe();
            p.serve(0.3);
            EXPECT_EQ(base::readFile(out / name),
                      std::string(answer) == "替换" ? *expected : older);
          }
          unsetenv("FARVIEW_CHOOSER_FOLDER");

          // "使用" on the imported card, then the library closed: the panel shows its key, and a
          // press on it is a key held on the host until the button comes up.
          std::shared_ptr<VirtualControlLayoutPlanCardCell> card;
          const auto& plans = library->plans();
          for (size_t i = 0; i < plans.size(); ++i) {
            if (plans[i]->identifier() != "e2e-keys") continue;
            const ui::IndexPath path = ui::IndexPath::forItem(i, 0);
            library->collectionView()->scrollToItem(path, ui::kCollectionViewScrollPositionTop,
                                                    false);
            p.window()->layoutIfNeeded();
            card = std::static_pointer_cast<VirtualControlLayoutPlanCardCell>(
                library->collectionView()->cellForItem(path));
          }
          ASSERT_TRUE(card);
          ASSERT_TRUE(p.serveUntil([&] { return p.click(card->useButton()); }));
          ASSERT_TRUE(p.serveUntil([&] {
            return VirtualControlLayoutStore::currentPlan()->identifier() == "e2e-keys";
          }));
          p.serve(0.6);  // the buttons' double-tap guard
          ASSERT_TRUE(p.serveUntil([&] { return p.click(library->closeButton()); }));
          ASSERT_TRUE(p.serveUntil([&] { return !p.screen()->presentedViewController(); }));
          if (!p.screen()->isGamePanelVisible()) p.screen()->showGamePanel();
          std::shared_ptr<VirtualGameButton> key;
          ASSERT_TRUE(p.serveUntil([&] {
            std::function<void(const std::shared_ptr<ui::View>&)> walk =
                [&](const std::shared_ptr<ui::View>& v) {
                  if (auto b = std::dynamic_pointer_cast<VirtualGameButton>(v)) key = b;
                  for (const auto& child : v->subviews()) walk(child);
                };
            walk(p.screen()->gamePanelVC()->view());
            return key && key->window() && !key->isHidden();
          })) << "the panel shows no key";
          p.serve(0.5);
          p.movePointer(key->convertPoint(key->bounds().center(), nullptr));
          p.button(1, true);
          EXPECT_TRUE(p.serveUntil([&] { return p.state("heldKeys", base::Value()).size() == 1; }))
              << p.hostState().dump();
          p.button(1, false);
          EXPECT_TRUE(p.serveUntil([&] { return p.state("heldKeys", base::Value()).empty(); }))
              << p.hostState().dump();
        });
      },
      240);
}

}  // namespace
}  // namespace farview

// The built program started in the environments a desktop user can give it: no home folder, an
// accessibility bus announced at a socket that is gone (by variable and by a session bus), no
// runtime folder, no session bus, a plain `env -i`. The home page is shown every time; where the
// page engine's sandbox cannot run, the program says so in one line and runs without it.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "gfx/Image.h"
#include "shell/testing/HomePagePixels.h"
#include "shell/testing/ProgramProcess.h"
#include "web/e2e/XvfbDisplay.h"

namespace farview::launch_environment {
namespace {

namespace fs = std::filesystem;

// Generous: only a broken run takes this long, and the test then fails. A start with no home
// folder has no font cache either, and is slow under the sanitizers.
constexpr double kDeadline = 150;
constexpr char kNoSandbox[] = "web pages run without a sandbox";

// A session bus of the test's own whose org.a11y.Bus announces an accessibility bus at
// `accessibilityAddress`, as a bus launched for an earlier session still does after that
// session's runtime folder is gone.
class SessionBus {
 public:
  SessionBus(const fs::path& socket, std::string accessibilityAddress)
      : accessibilityAddress_(std::move(accessibilityAddress)),
        address_("unix:path=" + socket.string()),
        daemon_({{"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                  "--address=" + address_},
                 {}}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(socket) && !daemon_.waitForExit(0.05)) {
      if (std::chrono::steady_clock::now() >= deadline) return;
    }
    std::atomic<int> state{0};  // 1 ready, -1 failed
    thread_ = std::thread([this, &state] { serve(state); });
    while (state == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ready_ = state == 1;
  }
  ~SessionBus() {
    stopping_ = true;
    if (context_) g_main_context_wakeup(context_);
    if (thread_.joinable()) thread_.join();
  }
  bool ready() const { return ready_; }
  const std::string& address() const { return address_; }
  std::string errors() { return daemon_.errors(); }

 private:
  void serve(std::atomic<int>& state) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    context_ = context;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.a11y.Bus'><method name='GetAddress'>"
        "<arg type='s' direction='out'/></method></interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
            GDBusMethodInvocation* invocation, gpointer self) {
          g_dbus_method_invocation_return_value(
              invocation,
              g_variant_new("(s)", static_cast<SessionBus*>(self)->accessibilityAddress_.c_str()));
        },
        nullptr,
        nullptr,
        {}};
    bool ok = bus && g_dbus_connection_register_object(bus, "/org/a11y/bus", node->interfaces[0],
                                                       &vtable, this, nullptr, nullptr) != 0;
    if (ok) {
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.a11y.Bus", 0u), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
      ok = reply != nullptr;
      if (reply) g_variant_unref(reply);
    }
    state = ok ? 1 : -1;
    while (!stopping_) g_main_context_iteration(context, TRUE);
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_dbus_node_info_unref(node);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::string accessibilityAddress_;
  std::string address_;
  test::ProgramProcess daemon_;
  std::atomic<GMainContext*> context_{nullptr};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  bool ready_ = false;
};

struct Launch {
  std::string name;
  std::map<std::string, std::optional<std::string>> environment;
  bool plain = false;           // env -i with only PATH, DISPLAY and HOME
  bool withSessionBus = false;  // a session bus of the test's, with a gone accessibility bus
  bool withoutSandbox = false;  // the program must say it runs without the sandbox
};

void PrintTo(const Launch& launch, std::ostream* out) { *out << launch.name; }

class LaunchEnvironmentTest : public ::testing::TestWithParam<Launch> {};

TEST_P(LaunchEnvironmentTest, TheHomePageIsShown) {
  const Launch& launch = GetParam();
  const fs::path folder = fs::current_path() / "launch-environment-e2e" / launch.name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  // A bus socket under a runtime folder that is gone.
  const std::string goneSocket = (folder / "gone-runtime/at-spi/bus_0").string();

  web::e2e::XvfbDisplay xvfb("1280x1024x24", /*exportDisplay=*/false);
  ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
  std::optional<SessionBus> bus;
  if (launch.withSessionBus) {
    bus.emplace(folder / "session-bus", "unix:path=" + goneSocket);
    ASSERT_TRUE(bus->ready()) << "the test's session bus did not start: " << bus->errors();
  }

  test::ProgramProcess::Options options;
  std::vector<std::string> program = {FARVIEW_PROGRAM, "--home", (folder / "container").string(),
                                      "--screenshot", (folder / "home.png").string()};
  std::vector<fs::path> shots;
  for (int second = 2; second <= 120; second += 2) {
    program.insert(program.end(), {"--screenshot-after", std::to_string(second)});
    shots.push_back(folder / ("home-" + std::to_string(shots.size() + 1) + ".png"));
  }
  if (launch.plain) {
    options.arguments = {"/usr/bin/env", "-i", "PATH=/usr/local/bin:/usr/bin:/bin",
                         "DISPLAY=" + xvfb.display(),
                         "HOME=" + std::string(std::getenv("HOME") ? std::getenv("HOME") : "/")};
    // The sanitizer build's own settings (its suppressions) are the test's, not the user's.
    for (const char* tool : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* value = std::getenv(tool)) {
        options.arguments.push_back(std::string(tool) + "=" + value);
      }
    }
  }
  options.arguments.insert(options.arguments.end(), program.begin(), program.end());
  options.environment = {{"DISPLAY", xvfb.display()}, {"SDL_VIDEODRIVER", std::nullopt}};
  for (const auto& [name, value] : launch.environment) {
    std::string text = value.value_or("");
    for (const auto& [mark, path] :
         {std::pair{"@FOLDER@", folder.string()}, std::pair{"@GONE@", goneSocket}}) {
      if (size_t at = text.find(mark); at != std::string::npos)
        text.replace(at, strlen(mark), path);
    }
    options.environment[name] = value ? std::optional(text) : std::nullopt;
  }
  if (bus) options.environment["DBUS_SESSION_BUS_ADDRESS"] = bus->address();
  test::ProgramProcess process(options);
  ASSERT_TRUE(process.started());

  bool shown = false;
  size_t next = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kDeadline);
  while (!shown && next < shots.size() && std::chrono::steady_clock::now() < deadline) {
    if (std::optional<int> status = process.waitForExit(0.2)) {
      FAIL() << "the program ended (status " << *status << "): " << process.errors();
    }
    if (!fs::exists(shots[next])) continue;
    std::optional<gfx::Image> image = gfx::Image::fromFile(shots[next].string(), 1);
    if (!image) continue;  // still being written
    ++next;
    shown = test::showsHomePage(*image);
  }
  EXPECT_TRUE(shown) << "no screenshot showed the home page (screenshots in " << folder
                     << "); stderr: " << process.errors();
  const std::string errors = process.errors();
  const size_t said = errors.find(kNoSandbox);
  if (launch.withoutSandbox) {
    EXPECT_NE(said, std::string::npos) << errors;
    EXPECT_EQ(errors.find(kNoSandbox, said + 1), std::string::npos) << "said more than once";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Environments, LaunchEnvironmentTest,
    ::testing::Values(
        Launch{"HomeMissing", {{"HOME", "@FOLDER@/no-such-home"}}, false, false, true},
        // The accessibility bridge is left on for these two, as on a user's desktop.
        Launch{"AccessibilityBusGoneByVariable",
               {{"AT_SPI_BUS_ADDRESS", "unix:path=@GONE@"}, {"NO_AT_BRIDGE", std::nullopt}},
               false,
               false,
               true},
        Launch{"AccessibilityBusGoneOnTheSessionBus",
               {{"AT_SPI_BUS_ADDRESS", std::nullopt}, {"NO_AT_BRIDGE", std::nullopt}},
               false,
               true,
               true},
        Launch{"SessionBusGone",
               {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=@FOLDER@/gone-bus"}},
               false,
               false,
               true},
        Launch{"NoSessionBus", {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}}},
        Launch{"NoRuntimeFolder", {{"XDG_RUNTIME_DIR", std::nullopt}}},
        Launch{"PlainEnvironment", {}, true}),
    [](const ::testing::TestParamInfo<Launch>& info) { return info.param.name; });

}  // namespace
}  // namespace farview::launch_environment

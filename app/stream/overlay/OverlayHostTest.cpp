// The overlay driving the stand-in host library, loaded as the program loads it: what the
// controls press reaches the host, and taking the overlay away mid-press leaves nothing held.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <variant>

#include "HostTesting.h"
#include "kit/Trim.h"
#include "stream/overlay/testing/GamepadOverlayFixture.h"
#include "stream/plans/VirtualControlLayoutStore.h"
#include "stream/session/TransportLibrary.h"

namespace farview {
namespace {

// Guards g_state, which the host's log callback writes while the test thread reads it. These are
// globals because the host takes plain function pointers, which cannot carry a fixture along.
std::mutex g_stateMutex;
std::string g_state;
std::atomic<bool> g_connected{false};

void hostLog(const char* message) {
  // Log lines that hold no state are ignored. Each state replaces the one before, so a short-lived
  // state can be overwritten before the test looks; wait for conditions that last, such as a key
  // still held.
  if (auto state = ferrolink::testing::stateFromLog(message)) {
    std::lock_guard guard(g_stateMutex);
    g_state = *state;
  }
}
void connected() { g_connected = true; }

// What the host holds, folded from its state: keys down, the mouse button mask, the modifier
// mask of the last key event and the first pad.
struct HostHeld {
  // A released key can stay in the map with the value false, so being present does not mean being
  // down. That is why anyKey() looks at the values.
  std::map<int, bool> keys;
  int buttons = 0;
  int modifiers = 0;
  nlohmann::json pad;
  bool anyKey() const {
    for (const auto& [key, down] : keys) {
      if (down) return true;
    }
    return false;
  }
};

// Gives nothing until a state has arrived since SetUp cleared the last one. The lock is held
// during parsing, so the text cannot change midway.
std::optional<HostHeld> hostHeld() {
  std::lock_guard guard(g_stateMutex);
  if (g_state.empty()) return std::nullopt;
  auto s = nlohmann::json::parse(g_state);
  HostHeld held;
  for (const auto& k : s["keys"]) held.keys[k["key"].get<int>()] = k["down"].get<bool>();
  held.buttons = s["buttons"].get<int>();
  held.modifiers = s["lastModifiers"].get<int>();
  held.pad = s["pads"][0];
  return held;
}

// Real time: the host runs on its own threads.
bool within20s(const std::function<bool(const HostHeld&)>& done) {
  // Polls every 2 ms and returns as soon as `done` accepts a state. The state is looked at before
  // the clock, so there is at least one try. `done` is not called until the host has reported
  // something, and if that never happens the result is false after 20 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (true) {
    if (auto held = hostHeld(); held && done(*held)) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The library is opened on the first call and the outcome is kept, failure included, so later
// calls return the same pointer or the same null. The shared_ptr lives on the heap and is not
// deleted, which keeps the library loaded through static destruction and the returned functions
// valid.
const FerrolinkFunctions* hostLibrary() {
  // Kept loaded for the process, as the program keeps it.
  static auto* kept = [] {
    auto result = TransportLibrary::open(TransportLibrary::defaultPath());
    auto* loaded = std::get_if<std::shared_ptr<TransportLibrary>>(&result);
    return loaded ? new std::shared_ptr<TransportLibrary>(*loaded) : nullptr;
  }();
  return kept ? &(*kept)->functions() : nullptr;
}

// Where the other overlay tests read a recorded transport, this one connects to a host library and
// judges by the state the host logs. SetUp returns successfully once the connection is up, so test
// bodies can press controls at once.
class OverlayHostTest : public overlay_testing::GamepadOverlayFixture {
 protected:
  void SetUp() override {
    // Set before the base SetUp, so the host's functions are already chosen when the base fixture
    // prepares itself.
    hostTransport_ = hostLibrary();
    ASSERT_TRUE(hostTransport_) << "the stand-in host library is missing";
    GamepadOverlayFixture::SetUp();
    ASSERT_TRUE(base::KeyValueStore::defaultStore()->setString(
        "svc-overlay", VirtualControlLayoutStore::kCurrentServiceIdKey));
    // Both globals outlive a single test. A leftover flag would end the wait below at once, and a
    // leftover state could satisfy a check before this connection had reported anything.
    g_connected = false;
    {
      std::lock_guard guard(g_stateMutex);
      g_state.clear();
    }
    std::strcpy(params_.client_id, "client");
    std::strcpy(params_.service_id, "kelvo018desk");
    std::strcpy(params_.auth_token, "1234");
    // The same size and rate as in hostConfig_.
    params_.width = 320;
    params_.height = 240;
    params_.refresh_rate = 10;
    params_.support_codecs = FERROLINK_VIDEO_FORMAT_H264;
    params_.log_func = &hostLog;
    params_.on_connected = &connected;
    // A result of 0 does not yet mean connected. The on_connected callback says so later, from the
    // host's side, so the loop below waits up to 20 s of real time for the flag.
    ASSERT_EQ(transport().vivuv_connect(&params_), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!g_connected && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(g_connected);
  }
  void TearDown() override {
    // The base fixture comes down while the connection is still open; closing it first would leave
    // the overlay without a host during its own teardown.
    GamepadOverlayFixture::TearDown();
    transport().vivuv_close();
  }
  std::string keyNamed(const std::string& name) {
    for (const auto& [id, item] : panel_->resolvedControlItemMap()) {
      if (kit::trim(item->displayName().value_or("")) == name && control(id)) return id;
    }
    ADD_FAILURE() << "no key " << name;
    return "";
  }
  // Returns the first control whose identifier begins with `prefix`, for controls whose full
  // identifier the test does not spell out.
  std::string controlStartingWith(const std::string& prefix) {
    for (const auto& [id, view] : panel_->resolvedControlViewMap()) {
      if (id.rfind(prefix, 0) == 0) return id;
    }
    ADD_FAILURE() << "no control " << prefix;
    return "";
  }

  // As a member it is in force before SetUp runs, and so before the connection is made. The state
  // lines it turns on are what hostLog picks up.
  ferrolink::testing::ScopedHostConfig hostConfig_{
      "width = 320\nheight = 240\nfps = 10\nhandshake_ms = 0\nlog_state = on\n"};
  // Zeroed, so fields that SetUp does not fill stay 0 or null. Being a member, it outlives the
  // connection, which TearDown closes.
  _StreamParams params_{};
};

TEST_F(OverlayHostTest, PressesReachTheHostAndAHideMidPressLeavesNothingHeld) {
  VirtualControlLayoutStore::selectPlanIdentifier("asset_keyboard_mouse");
  show(VirtualControlLayoutStore::currentPlan().get(), 1280, 720);
  auto key = driver_->touchDown(centreOf(keyNamed("E")));
  // count() comes before at(), which would throw for a key the host has not yet listed.
  EXPECT_TRUE(within20s([](const HostHeld& h) { return h.keys.count(69) && h.keys.at(69); }));
  auto mouse = driver_->touchDown(centreOf(controlStartingWith("mouse_left")));
  // Bit 0 of the mask is the left button. Each press is awaited before the next touch, so a
  // failure points at one control.
  EXPECT_TRUE(within20s([](const HostHeld& h) { return (h.buttons & 1) != 0; }));
  std::string wasd = controlStartingWith("direction_wasd");
  auto pad = driver_->touchDown(pointIn(wasd, {control(wasd)->bounds().width() / 2, 4}));
  EXPECT_TRUE(within20s([](const HostHeld& h) { return h.keys.count('W') && h.keys.at('W'); }));

  // The fingers are still down here, so the releases the host sees next must come from the panel
  // and not from lifted touches. The fingers are lifted only after the check.
  panel_->suspendTransientState();
  EXPECT_TRUE(within20s(
      [](const HostHeld& h) { return !h.anyKey() && h.buttons == 0 && h.modifiers == 0; }));
  driver_->touchesUp({key, mouse, pad});

  // The gamepad side: A and the left stick.
  show(nullptr, 1280, 720);
  auto a = driver_->touchDown(centreOf("button_a"));
  auto stick = driver_->touchDown(centreOf("stick_left"));
  // Drags from the centre to the top-left corner. Left is negative and up is positive on the
  // stick, although y grows downwards on screen, so leftX is expected at -32766 and leftY at
  // 32766.
  driver_->touchMove(stick, pointIn("stick_left", {0, 0}));
  EXPECT_TRUE(within20s([](const HostHeld& h) {
    return h.pad["seen"] == true && h.pad["buttons"] == 0x1000 && h.pad["leftX"] == -32766 &&
           h.pad["leftY"] == 32766;
  }));
  panel_->suspendTransientState();
  // The stick has to return to its centre and the A bit has to clear while both fingers are still
  // down. The triggers were not touched and are checked to be at rest too.
  EXPECT_TRUE(within20s([](const HostHeld& h) {
    return h.pad["buttons"] == 0 && h.pad["leftX"] == 0 && h.pad["leftY"] == 0 &&
           h.pad["leftTrigger"] == 0 && h.pad["rightTrigger"] == 0;
  }));
  driver_->touchesUp({a, stick});
}

}  // namespace
}  // namespace farview

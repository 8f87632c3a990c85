// A virtual game pad on the desktop host, in a real X window, driving the stand-in host library:
// its input wakes the loop through the pad's node (a FIFO here), the host's Controllers panel
// follows it, and the host's rumble comes back to the pad on both motors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <variant>

#include "HostTesting.h"
#include "base/KeyValueStore.h"
#include "base/RunLoop.h"
#include "base/Timer.h"
#include "base/test/ScopedTempContainer.h"
#include "desktop/DesktopHost.h"
#include "hid/Testing.h"
#include "stream/input/ControllerSupport.h"
#include "stream/session/TransportLibrary.h"
#include "ui/Window.h"

namespace farview {
namespace {

constexpr double kDeadline = 60;

std::weak_ptr<ControllerSupport> g_support;
std::mutex g_mutex;
std::string g_state;
std::atomic<bool> g_connected{false};

void hostLog(const char* message) {
  if (auto state = ferrolink::testing::stateFromLog(message)) {
    std::lock_guard guard(g_mutex);
    g_state = *state;
  }
}
void connected() { g_connected = true; }
// The transport names the high-frequency motor first; the manager takes the low one first.
void forwardRumble(uint16_t controller, uint16_t highFreqMotor, uint16_t lowFreqMotor) {
  if (auto support = g_support.lock()) support->rumble(controller, lowFreqMotor, highFreqMotor);
}

int hostPadButtons() {
  std::lock_guard guard(g_mutex);
  if (g_state.empty()) return -1;
  auto pad = nlohmann::json::parse(g_state)["pads"][0];
  return pad["seen"] == true ? pad["buttons"].get<int>() : -1;
}

TEST(ControllerHostTest, APadDrivesTheHostAndFeelsItsRumble) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  base::test::ScopedTempContainer container;
  base::KeyValueStore::resetForTesting();
  base::KeyValueStore::initialize({}, base::KeyValueStoreLogLevel::None);
  // Kept loaded for the process, as the program keeps it.
  static auto* kept = [] {
    auto result = TransportLibrary::open(TransportLibrary::defaultPath());
    auto* loaded = std::get_if<std::shared_ptr<TransportLibrary>>(&result);
    return loaded ? new std::shared_ptr<TransportLibrary>(*loaded) : nullptr;
  }();
  ASSERT_TRUE(kept) << "the stand-in host library is missing";
  ScopedTransport transport((*kept)->functions());
  ferrolink::testing::ScopedHostConfig hostConfig(
      "width = 320\nheight = 240\nfps = 10\nhandshake_ms = 0\nlog_state = on\n");

  desktop::HostOptions options;
  options.portraitSize = {300, 200};
  desktop::DesktopHost host(options);
  std::string error;
  ASSERT_TRUE(host.start(&error)) << error;
  host.setWindow(std::make_shared<ui::Window>());

  _StreamParams params{};
  std::strcpy(params.client_id, "client");
  std::strcpy(params.service_id, "kelvo018desk");
  std::strcpy(params.auth_token, "1234");
  params.width = 320;
  params.height = 240;
  params.refresh_rate = 10;
  params.support_codecs = FERROLINK_VIDEO_FORMAT_H264;
  params.log_func = &hostLog;
  params.on_connected = &connected;
  params.on_controller_response = &forwardRumble;
  ASSERT_EQ(farview::transport().vivuv_connect(&params), 0);

  const std::string fifo = container.root().string() + "/pad-node";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::unique_ptr<hid::testing::VirtualPad> pad;
  std::shared_ptr<ControllerSupport> support;
  int writer = -1;
  // Changes the pad as its device would: the state, then input on its node.
  auto change = [&](SDL_GameControllerButton button, bool down) {
    pad->setButtonQuietly(button, down);
    [[maybe_unused]] auto n = ::write(writer, "e", 1);
  };
  auto rumbled = [&](std::pair<uint16_t, uint16_t> rumble) {
    auto seen = pad->rumbles();
    return !seen.empty() && seen.back() == rumble;
  };
  enum class Stage { kConnecting, kOpening, kHoldingA, kReleasingA, kHoldingB, kUnplugging, kDone };
  Stage stage = Stage::kConnecting;
  bool timedOut = false;
  auto deadline = base::Timer::scheduledTimer(kDeadline, false, [&](base::Timer&) {
    timedOut = true;
    host.terminate();
  });
  auto step = base::Timer::scheduledTimer(0.01, true, [&](base::Timer&) {
    switch (stage) {
      case Stage::kConnecting:
        if (!g_connected) return;
        pad = hid::testing::VirtualPad::attach();
        stage = Stage::kOpening;
        return;
      case Stage::kOpening:
        if (!pad->controller()) return;
        host.controllers().setNodePath(pad->instanceId(), fifo);
        writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        support = ControllerSupport::initWithConfig({}, nullptr);
        g_support = support;
        change(SDL_CONTROLLER_BUTTON_A, true);
        stage = Stage::kHoldingA;
        return;
      case Stage::kHoldingA:
        if (hostPadButtons() != kGamepadButtonA || !rumbled({0xc000, 0x6000})) return;
        change(SDL_CONTROLLER_BUTTON_A, false);
        stage = Stage::kReleasingA;
        return;
      case Stage::kReleasingA:
        if (hostPadButtons() != 0 || !rumbled({0, 0})) return;
        change(SDL_CONTROLLER_BUTTON_B, true);
        stage = Stage::kHoldingB;
        return;
      case Stage::kHoldingB:
        if (hostPadButtons() != kGamepadButtonB) return;
        pad->detach();
        stage = Stage::kUnplugging;
        return;
      case Stage::kUnplugging:
        if (hostPadButtons() != 0) return;
        stage = Stage::kDone;
        host.terminate();
        return;
      case Stage::kDone:
        return;
    }
  });
  host.run();
  step->invalidate();
  deadline->invalidate();
  EXPECT_FALSE(timedOut) << "stopped at stage " << int(stage);
  EXPECT_EQ(stage, Stage::kDone);
  if (support) support->cleanup();
  farview::transport().vivuv_close();
  if (writer >= 0) ::close(writer);
  pad.reset();
  base::KeyValueStore::resetForTesting();
}

}  // namespace
}  // namespace farview

// A virtual pad driving the stand-in host library, loaded as the program loads it: the host shows
// the pad's buttons on its Controllers panel and rumbles while A is held.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include "HostTesting.h"
#include "base/KeyValueStore.h"
#include "base/test/ScopedTempContainer.h"
#include "hid/Testing.h"
#include "stream/input/ControllerSupport.h"
#include "stream/session/TransportLibrary.h"

namespace farview {
namespace {

using ferrolink::testing::ScopedHostConfig;
using Rumble = std::pair<uint16_t, uint16_t>;

std::weak_ptr<ControllerSupport> g_support;
std::mutex g_padStateMutex;
std::string g_padState;  // the host's latest state
std::atomic<bool> g_padConnected{false};

void padHostLog(const char* message) {
  if (auto state = ferrolink::testing::stateFromLog(message)) {
    std::lock_guard guard(g_padStateMutex);
    g_padState = *state;
  }
}
void padConnected() { g_padConnected = true; }

// Waits in real time (the host runs on its own threads) until `done` holds, pumping the pads.
bool within20s(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    hid::testing::pump();
    std::this_thread::yield();
  }
  return true;
}

// As the session glue hands the host's rumble on: the transport names the high-frequency motor
// first, the manager takes the low-frequency one first.
void forwardRumble(uint16_t controller, uint16_t highFreqMotor, uint16_t lowFreqMotor) {
  if (auto support = g_support.lock()) support->rumble(controller, lowFreqMotor, highFreqMotor);
}

class ControllerSupportHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pads_.ok()) << SDL_GetError();
    // Kept loaded for the process, as the program keeps it: what the library leaves behind is
    // then still attributed to it.
    static auto* kept = [] {
      auto result = TransportLibrary::open(TransportLibrary::defaultPath());
      auto* loaded = std::get_if<std::shared_ptr<TransportLibrary>>(&result);
      return loaded ? new std::shared_ptr<TransportLibrary>(*loaded) : nullptr;
    }();
    ASSERT_TRUE(kept) << "the stand-in host library is missing";
    library_ = *kept;
    transport_.emplace(library_->functions());
    base::KeyValueStore::resetForTesting();
    base::KeyValueStore::initialize({}, base::KeyValueStoreLogLevel::None);

    g_padConnected = false;
    {
      std::lock_guard guard(g_padStateMutex);
      g_padState.clear();
    }
    std::strcpy(params_.client_id, "client");
    std::strcpy(params_.service_id, "kelvo018desk");
    std::strcpy(params_.auth_token, "1234");
    params_.width = 320;
    params_.height = 240;
    params_.refresh_rate = 10;
    params_.support_codecs = FERROLINK_VIDEO_FORMAT_H264;
    params_.log_func = &padHostLog;
    params_.on_connected = &padConnected;
    params_.on_controller_response = &forwardRumble;
    ASSERT_EQ(transport().vivuv_connect(&params_), 0);
    ASSERT_TRUE(within20s([] { return g_padConnected.load(); }));
  }
  void TearDown() override {
    if (support_) support_->cleanup();
    transport().vivuv_close();
    support_.reset();
    base::KeyValueStore::resetForTesting();
    transport_.reset();
  }

  // Whether the host's Controllers panel comes to show `buttons` for pad 0.
  bool hostShows(int buttons) {
    return within20s([&] {
      std::lock_guard guard(g_padStateMutex);
      if (g_padState.empty()) return false;
      auto pad = nlohmann::json::parse(g_padState)["pads"][0];
      return pad["seen"] == true && pad["buttons"] == buttons;
    });
  }
  bool padRumbled(const hid::testing::VirtualPad& pad, Rumble rumble) {
    return within20s([&] {
      auto seen = pad.rumbles();
      return !seen.empty() && seen.back() == rumble;
    });
  }

  base::test::ScopedTempContainer container_;
  hid::testing::ScopedControllers pads_;
  std::shared_ptr<TransportLibrary> library_;
  std::optional<ScopedTransport> transport_;
  ScopedHostConfig hostConfig_{"width = 320\nheight = 240\nfps = 10\nhandshake_ms = 0\n"
                               "log_state = on\n"};
  _StreamParams params_{};
  std::shared_ptr<ControllerSupport> support_;
};

TEST_F(ControllerSupportHostTest, TheHostSeesThePadAndItsRumbleComesBackOnBothMotors) {
  auto pad = hid::testing::VirtualPad::attach();
  hid::testing::pump();
  support_ = ControllerSupport::initWithConfig({}, nullptr);
  g_support = support_;

  pad->setButton(SDL_CONTROLLER_BUTTON_A, true);
  EXPECT_TRUE(hostShows(kGamepadButtonA));
  EXPECT_TRUE(padRumbled(*pad, {0xc000, 0x6000})) << "low-frequency motor first";
  pad->setButton(SDL_CONTROLLER_BUTTON_A, false);
  EXPECT_TRUE(hostShows(0));
  EXPECT_TRUE(padRumbled(*pad, {0, 0}));

  // Unplugged with B held: the host is left holding nothing.
  pad->setButton(SDL_CONTROLLER_BUTTON_B, true);
  EXPECT_TRUE(hostShows(kGamepadButtonB));
  pad->detach();
  EXPECT_TRUE(hostShows(0));
}

}  // namespace
}  // namespace farview

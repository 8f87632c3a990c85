// The on-screen keyboard against the stand-in host library, loaded as the program loads it: what
// the host types and holds after taps on the keyboard.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "HostTesting.h"
#include "base/Clock.h"
#include "base/RunLoop.h"
#include "stream/input/StreamComputerKeyboardView.h"
#include "stream/session/TransportLibrary.h"
#include "ui/testing/EventDriver.h"
#include "ui/view/Window.h"

namespace farview {
namespace {

using ferrolink::testing::ScopedHostConfig;
using ferrolink::testing::stateFromLog;

// The latest state the host logged, shared with the host's threads.
std::mutex gKeyboardStateMutex;
std::string gState;
bool gConnected = false;

// A message without a state leaves the last one in place, so gState always holds the newest
// complete state, or is empty when nothing has been logged since SetUp cleared it.
void onLog(const char* message) {
  if (auto state = stateFromLog(message)) {
    std::lock_guard lock(gKeyboardStateMutex);
    gState = *state;
  }
}
void onConnected() {
  std::lock_guard lock(gKeyboardStateMutex);
  gConnected = true;
}
int onVideoStart(int, int, int, int) { return 0; }
void onVideoStop() {}
int onVideoPlay(DecodeUnit*) { return 0; }
int onAudioStart(AudioConfig) { return 0; }
void onAudioStop() {}
void onAudioPlay(const void*, int32_t) {}

// Serves the main queue until the condition holds on the host's latest state, for up to a minute.
bool waitForState(const std::function<bool(const nlohmann::json&)>& condition) {
  const double deadline = base::Clock::realNow() + 60;
  while (base::Clock::realNow() < deadline) {
    std::string text;
    {
      // The text is copied under the lock, and parsing and the condition run outside it, so a slow
      // check never blocks onLog on a host thread.
      std::lock_guard lock(gKeyboardStateMutex);
      text = gState;
    }
    if (!text.empty()) {
      // With exceptions off, malformed text comes back as a discarded value and the loop simply
      // waits for the next state.
      auto state = nlohmann::json::parse(text, nullptr, false);
      if (!state.is_discarded() && condition(state)) return true;
    }
    base::RunLoop::main().runOnce(0.005);
  }
  return false;
}

// Loaded once and kept, as the program keeps it: the host's state lives as long as the library.
std::shared_ptr<TransportLibrary> keyboardHostLibrary() {
  // The shared pointer lives on the heap and is never deleted, so its reference keeps the library
  // loaded until the process ends. A failed open is remembered as null too, so every later test
  // stops at the assertion in SetUp.
  static auto* library = [] {
    auto result = TransportLibrary::open(TransportLibrary::defaultPath());
    auto* loaded = std::get_if<std::shared_ptr<TransportLibrary>>(&result);
    return loaded ? new std::shared_ptr<TransportLibrary>(*loaded) : nullptr;
  }();
  return library ? *library : nullptr;
}

class StreamComputerKeyboardHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = keyboardHostLibrary();
    ASSERT_TRUE(library_) << "the stand-in host library is missing: "
                          << TransportLibrary::defaultPath();
    transport_.emplace(library_->functions());
    config_.emplace("width = 320\nheight = 240\nfps = 30\nhandshake_ms = 0\nlog_state = on\n");
    {
      // This must come before connecting: a state left by an earlier test could otherwise satisfy
      // waitForState at once.
      std::lock_guard lock(gKeyboardStateMutex);
      gState.clear();
      gConnected = false;
    }
    params_ = {};
    // The structure was zeroed just above and each copy stops one byte short of its field, so the
    // strings stay null-terminated.
    std::strncpy(params_.client_id, "client-1", sizeof params_.client_id - 1);
    std::strncpy(params_.service_id, "keyboard-pc", sizeof params_.service_id - 1);
    std::strncpy(params_.auth_token, "1234", sizeof params_.auth_token - 1);
    params_.support_codecs = FERROLINK_VIDEO_FORMAT_H264;
    params_.width = 320;
    params_.height = 240;
    params_.refresh_rate = 30;
    params_.log_func = &onLog;
    params_.audio_callbacks = {&onAudioStart, &onAudioStop, &onAudioPlay};
    params_.video_callbacks = {0, &onVideoStart, &onVideoStop, &onVideoPlay, nullptr};
    params_.on_connected = &onConnected;
    ASSERT_EQ(transport().vivuv_connect(&params_), 0);
    const double deadline = base::Clock::realNow() + 60;
    while (base::Clock::realNow() < deadline) {
      {
        std::lock_guard lock(gKeyboardStateMutex);
        if (gConnected) break;
      }
      base::RunLoop::main().runOnce(0.005);
    }

    // The height leaves room for everything: 8 above the top row, 28 for it, a gap of 6, four key
    // rows taking 130 and 12 for the indicators make 184 of the 203.
    window_ = std::make_shared<ui::Window>(gfx::Rect{0, 0, 1280, 203});
    keyboard_ = StreamComputerKeyboardView::create({0, 0, 1280, 203});
    window_->addSubview(keyboard_);
    window_->makeKeyAndVisible();
    window_->layoutIfNeeded();
    driver_.emplace(window_);
  }

  void TearDown() override {
    // Destroying the view can send key-ups through the transport, so the keyboard and window
    // references go before the connection closes.
    keyboard_.reset();
    window_.reset();
    // SetUp may have stopped before the transport existed, and then there is nothing to close.
    if (library_) transport().vivuv_close();
    transport_.reset();
    config_.reset();
  }

  void tap(const std::shared_ptr<ui::View>& view) {
    gfx::Rect r = view->convertRect(view->bounds(), nullptr);
    driver_->tap({r.midX(), r.midY()});
  }
  // Searches the first page only and gives null for a label that is not there. tap dereferences
  // its argument, so pass it a label from mainPageRows such as "H" or "Space".
  std::shared_ptr<ui::View> key(const std::string& label) {
    for (const auto& row : keyboard_->keyButtons()[0]) {
      for (const auto& button : row) {
        if (button->titleForState(ui::kControlStateNormal) == label) return button;
      }
    }
    return nullptr;
  }

  std::shared_ptr<TransportLibrary> library_;
  std::optional<ScopedTransport> transport_;
  std::optional<ScopedHostConfig> config_;
  _StreamParams params_{};
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<StreamComputerKeyboardView> keyboard_;
  std::optional<ui::testing::EventDriver> driver_;
};

TEST_F(StreamComputerKeyboardHostTest, ALatchedShiftTypesOneCapital) {
  tap(keyboard_->comboButton());
  tap(keyboard_->modifierButton(StreamComputerKeyboardView::kShiftKeyCode));
  tap(key("H"));
  tap(key("I"));
  EXPECT_TRUE(waitForState([](const nlohmann::json& s) {
    std::string text = s.value("text", "");
    return text.size() >= 2 && text.substr(text.size() - 2) == "Hi" &&
           s.value("heldModifiers", -1) == 0;
  })) << gState;
}

// The two defaults differ on purpose: a state without heldModifiers reads as 0 in the first wait
// and as -1 in the second, so it satisfies neither.
TEST_F(StreamComputerKeyboardHostTest, HidingTheKeyboardLeavesNoModifierHeld) {
  tap(keyboard_->comboButton());
  tap(keyboard_->modifierButton(StreamComputerKeyboardView::kControlKeyCode));
  ASSERT_TRUE(waitForState([](const nlohmann::json& s) {
    return s.value("heldModifiers", 0) != 0;
  })) << gState;
  keyboard_->setHidden(true);
  EXPECT_TRUE(waitForState([](const nlohmann::json& s) {
    return s.value("heldModifiers", -1) == 0;
  })) << gState;
}

}  // namespace
}  // namespace farview

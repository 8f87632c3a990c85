// A virtual game pad on the stream's test screen, over a live session on the stand-in host in a
// real window: its input wakes the loop through the pad's node (a FIFO here), the host's
// Controllers panel follows it, and the host's rumble comes back to the pad on both motors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "hid/Testing.h"
#include "stream/input/testing/StreamInputScreen.h"

namespace farview {
namespace {

using testing::PassThroughTransport;
using testing::StreamInputScreen;

bool serveUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    base::RunLoop::main().runOnce(0.005);
  }
  return true;
}

// The buttons the host's panel shows for pad 0; -1 before it has seen one.
int hostPadButtons() {
  auto state = PassThroughTransport::shared().latestState();
  if (!state || !state->is_object()) return -1;
  const base::Value& pad = (*state)["pads"][0];
  return pad["seen"] == true ? pad["buttons"].get<int>() : -1;
}

TEST(ControllerHostTest, APadDrivesTheHostsPanelAndFeelsItsRumble) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display: install Xvfb or set DISPLAY";
  StreamInputScreen screen({});
  std::string error;
  ASSERT_TRUE(screen.start(&error)) << error;
  ASSERT_TRUE(serveUntil([&] { return screen.isShowingVideo(); })) << "no picture";

  auto pad = hid::testing::VirtualPad::attach();
  ASSERT_TRUE(serveUntil([&] { return pad->controller() != nullptr; }));
  const auto fifo = std::filesystem::temp_directory_path() /
                    ("farview-pad-node-" + std::to_string(::getpid()));
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  screen.host().controllers().setNodePath(pad->instanceId(), fifo.string());
  const int node = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(node, 0);
  // As the device would: the state changes, then its node has input.
  auto change = [&](SDL_GameControllerButton button, bool down) {
    pad->setButtonQuietly(button, down);
    ASSERT_EQ(::write(node, "e", 1), 1);
  };
  auto lastRumble = [&](std::pair<uint16_t, uint16_t> rumble) {
    auto seen = pad->rumbles();
    return !seen.empty() && seen.back() == rumble;
  };

  change(SDL_CONTROLLER_BUTTON_A, true);
  EXPECT_TRUE(serveUntil([] { return hostPadButtons() == kGamepadButtonA; }))
      << "A lights on the host's panel";
  EXPECT_TRUE(serveUntil([&] { return lastRumble({0xc000, 0x6000}); }))
      << "the host's rumble reaches both motors, low-frequency first";
  change(SDL_CONTROLLER_BUTTON_A, false);
  EXPECT_TRUE(serveUntil([] { return hostPadButtons() == 0; }));
  EXPECT_TRUE(serveUntil([&] { return lastRumble({0, 0}); })) << "releasing A stops it";

  change(SDL_CONTROLLER_BUTTON_B, true);
  EXPECT_TRUE(serveUntil([] { return hostPadButtons() == kGamepadButtonB; }));
  pad->detach();
  EXPECT_TRUE(serveUntil([] { return hostPadButtons() == 0; }))
      << "unplugged with B held, the panel holds nothing";

  ::close(node);
  std::filesystem::remove(fifo);
  screen.stop();
}

}  // namespace
}  // namespace farview

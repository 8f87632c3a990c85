// The stream view as the Bluetooth mouse's client: when it starts, and that its buttons never stay
// held on the host.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "base/ProcessInfo.h"
#include "base/UserDefaults.h"
#include "hid/testing/FakeCentral.h"
#include "stream/input/StreamView.h"
#include "stream/input/V1Iduro.h"
#include "stream/input/testing/StreamInputFixture.h"

namespace farview {
namespace {

using hid::CentralManagerState;
using hid::testing::FakeCentral;
using testing::StreamInputFixture;

class StreamViewBluetoothTest : public ::testing::Test {
 protected:
  // A second view set up on the fixture's transport after the stored option is set.
  std::shared_ptr<StreamView> setUpView() {
    auto view = std::make_shared<StreamView>(gfx::Rect{0, 0, 1280, 720});
    fixture.window->addSubview(view);
    view->setupStreamView(nullptr, fixture.interaction, nullptr);
    return view;
  }
  static void storeBluetoothMouse(bool on) {
    auto settings = Settings::getStoredSettings();
    ASSERT_TRUE(settings);
    settings->setBtMouseSupport(on);
    ASSERT_TRUE(settings->storeSettings());
  }
  // A powered central with a connected mouse, set up; its two report characteristics.
  std::pair<std::shared_ptr<hid::Characteristic>, std::shared_ptr<hid::Characteristic>> mouseOn(
      const std::shared_ptr<FakeCentral>& central) {
    mouse = central->addMouse("AA:BB");
    central->setSystemConnected(mouse, true);
    central->setState(CentralManagerState::kPoweredOn);
    fixture.env.runUntilIdle();
    const auto& chars = mouse->services().at(0)->characteristics();
    return {chars.at(1), chars.at(2)};
  }

  FakeCentral::Install install;
  StreamInputFixture fixture;
  std::shared_ptr<hid::testing::FakePeripheral> mouse;
};

// The switch is read as every launch switch is: "-BluetoothMouseEnabled" alone or with a value,
// else an environment variable, else a user default of that name.
TEST_F(StreamViewBluetoothTest, StartsOnlyWithStoredSettingsAndTheOptionOrTheSwitch) {
  struct Case {
    const char* name;
    bool stored;
    bool option;
    std::vector<std::string> arguments;  // after the program's name
    const char* environment;             // null: unset
    bool userDefault;
    bool started;
  };
  const char* kSwitch = "-BluetoothMouseEnabled";
  const Case cases[] = {
      {"no service: nothing starts it", false, true, {kSwitch}, "1", true, false},
      {"nothing on", true, false, {}, nullptr, false, false},
      {"the stored option", true, true, {}, nullptr, false, true},
      {"the user default", true, false, {}, nullptr, true, true},
      {"the switch alone", true, false, {kSwitch}, nullptr, false, true},
      {"the switch alone before another", true, false, {kSwitch, "-Other"}, nullptr, false, true},
      {"the switch YES", true, false, {kSwitch, "YES"}, nullptr, false, true},
      {"the switch NO beats the rest", true, false, {kSwitch, "NO"}, "1", true, false},
      {"the switch off in any letter case", true, false, {kSwitch, "oFf"}, "1", true, false},
      {"the switch no", true, false, {kSwitch, "no"}, "1", true, false},
      {"the switch False", true, false, {kSwitch, "False"}, "1", true, false},
      {"the switch 0", true, false, {kSwitch, "0"}, "1", true, false},
      {"the environment OFF", true, false, {}, "OFF", true, false},
      {"the environment", true, false, {}, "1", false, true},
      {"the environment off beats the user default", true, false, {}, "false", true, false},
  };
  auto& process = base::ProcessInfo::processInfo();
  const std::vector<std::string> saved = process.arguments();
  auto store = base::KeyValueStore::defaultStore();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store->setString("stream-input-test", DLCCurrentConnectServiceId);
    storeBluetoothMouse(c.option);
    if (!c.stored) store->removeValueForKey(DLCCurrentConnectServiceId);
    std::vector<std::string> arguments = {"farview"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    process.setArguments(arguments);
    if (c.environment) {
      setenv(StreamView::kBluetoothMouseEnabledDefault, c.environment, 1);
    } else {
      unsetenv(StreamView::kBluetoothMouseEnabledDefault);
    }
    base::UserDefaults::standardUserDefaults()->setBool(StreamView::kBluetoothMouseEnabledDefault,
                                                        c.userDefault);
    const int before = install.created();
    auto view = setUpView();
    ASSERT_TRUE(view->bluetoothMouse());
    EXPECT_EQ(view->bluetoothMouse()->isStarted(), c.started);
    EXPECT_EQ(install.created() - before, c.started ? 1 : 0);
    view->removeFromSuperview();
  }
  process.setArguments(saved);
  unsetenv(StreamView::kBluetoothMouseEnabledDefault);
  base::UserDefaults::standardUserDefaults()->setBool(StreamView::kBluetoothMouseEnabledDefault,
                                                      false);
}

TEST_F(StreamViewBluetoothTest, ReportsReachTheTransportAndNothingStaysHeld) {
  storeBluetoothMouse(true);
  auto view = setUpView();
  auto [buttons, xy] = mouseOn(install.central());
  fixture.take();

  for (int i = 0; i < 5; ++i) mouse->deliverValue(xy, {0x05, 0x00, 0x00});
  mouse->deliverValue(buttons, {0x01, 0xFF, 0x00});
  EXPECT_EQ(fixture.take(), (std::vector<std::string>{"rel 2,0", "rel 2,0", "rel 2,0", "rel 2,0",
                                                      "rel 2,0", "button 7,1", "clicks -1"}));

  // Let go while the mouse button is held (an editor covers the stream): it comes up, and the
  // mouse keeps working.
  mouse->deliverValue(buttons, {0x03, 0x00, 0x00});
  view->releaseAllInput();
  EXPECT_TRUE(fixture.held().empty()) << fixture.held().describe();
  EXPECT_TRUE(view->bluetoothMouse()->isStarted());
  mouse->deliverValue(buttons, {0x04, 0x00, 0x00});
  EXPECT_EQ(fixture.held().mouseButtons, (std::set<int>{2}));

  // The mouse drops with its middle button held.
  install.central()->deliverDisconnect(mouse);
  EXPECT_TRUE(fixture.held().empty()) << fixture.held().describe();

  // Stopping ends the client and the central; later reports reach nothing.
  install.central()->deliverConnect(mouse);
  fixture.env.runUntilIdle();
  mouse->deliverValue(buttons, {0x01, 0x00, 0x00});
  auto central = install.central();
  view->stopBluetoothMouse();
  EXPECT_TRUE(fixture.held().empty()) << fixture.held().describe();
  EXPECT_TRUE(central->closed());
  fixture.take();
  mouse->deliverValue(buttons, {0x02, 0x00, 0x00});
  mouse->deliverValue(xy, {0x50, 0x00, 0x00});
  EXPECT_TRUE(fixture.take().empty());
}

}  // namespace
}  // namespace farview

// The mouse client on the BlueZ central, against BlueZ's mock on a private bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/test/TaskEnvironment.h"
#include "hid/BlueZCentralManager.h"
#include "hid/testing/FakeBlueZ.h"
#include "stream/input/V1Iduro.h"
#include "stream/input/testing/RecordingMouseDelegate.h"

namespace farview {
namespace {

using hid::testing::FakeBlueZ;
using testing::RecordingMouseDelegate;

constexpr char kCharacteristic[] = "org.bluez.GattCharacteristic1";
constexpr char kDevice[] = "org.bluez.Device1";

class V1IduroBlueZTest : public ::testing::Test {
 protected:
  V1IduroBlueZTest() : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
    previous_ = hid::CentralManager::setFactoryForTesting(
        [this](const std::weak_ptr<hid::CentralManagerDelegate>& delegate) {
          auto central = hid::BlueZCentralManager::create(delegate, bluez->address());
          made = central;
          return central;
        });
  }
  ~V1IduroBlueZTest() override {
    client.reset();
    made.reset();
    while (g_main_context_iteration(context_, FALSE)) {
    }
    hid::CentralManager::setFactoryForTesting(previous_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  bool pumpUntil(const std::function<bool()>& done) {
    return hid::testing::pumpContextUntil(context_, [&] {
      env.runUntilIdle();
      return done();
    });
  }
  bool waitForLine(const std::string& line) {
    return pumpUntil([&] { return delegate->has(line); });
  }
  // The calls the mock logged for an object, once `done` holds for them (10 s at most).
  std::vector<std::string> callsOnceThey(const std::string& path,
                                         const std::function<bool(const std::vector<std::string>&)>& done) {
    std::vector<std::string> calls;
    pumpUntil([&] {
      calls = bluez->methodCalls(path);
      return done(calls);
    });
    return calls;
  }
  static size_t count(const std::vector<std::string>& calls, const std::string& prefix) {
    return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](const auto& c) {
      return c.rfind(prefix, 0) == 0;
    }));
  }
  // Until both reports of the mouse have had their notification socket asked for `times` times.
  bool notifying(const FakeBlueZ::Mouse& mouse, size_t times) {
    return pumpUntil([&] {
      return count(bluez->methodCalls(mouse.xyReport), "AcquireNotify") == times &&
             count(bluez->methodCalls(mouse.buttonsReport), "AcquireNotify") == times;
    });
  }
  // The client, its central and BlueZ go, for a fresh start in the same test.
  void endRun() {
    client.reset();
    made.reset();
    bluez.reset();
  }
  void startClient() {
    client = std::make_shared<V1Iduro>();
    client->setDelegate(delegate);
    client->start();
  }

  base::test::TaskEnvironment env;
  GMainContext* context_;
  hid::CentralManager::Factory previous_;
  std::unique_ptr<FakeBlueZ> bluez;
  std::shared_ptr<hid::BlueZCentralManager> made;
  std::shared_ptr<RecordingMouseDelegate> delegate = std::make_shared<RecordingMouseDelegate>();
  std::shared_ptr<V1Iduro> client;
};

// The reports come through the socket AcquireNotify hands over, or, where BlueZ refuses it,
// through StartNotify and the Value signals; the mouse behaves the same either way.
TEST_F(V1IduroBlueZTest, AConnectedMouseWorksThroughBlueZ) {
  for (bool alreadyConnected : {false, true}) {
    // The second row also refuses the socket.
    const bool socket = !alreadyConnected;
    const char* notifyCall = socket ? "AcquireNotify" : "StartNotify";
    SCOPED_TRACE(alreadyConnected ? "Connect raises AlreadyConnected, signals"
                                  : "Connect succeeds, socket");
    bluez = std::make_unique<FakeBlueZ>();
    ASSERT_TRUE(bluez->ok()) << bluez->error();
    const std::string adapter = bluez->addAdapter();
    const auto mouse = bluez->addMouse("hci0", "AA:BB:CC:DD:EE:01", true);
    if (alreadyConnected) {
      bluez->addMethod(mouse.device, kDevice, "Connect", "", "",
                       "raise dbus.exceptions.DBusException('Already Connected', "
                       "name='org.bluez.Error.AlreadyConnected')");
    }
    if (!socket) {
      for (const auto& path : {mouse.xyReport, mouse.buttonsReport}) {
        bluez->addMethod(path, kCharacteristic, "AcquireNotify", "a{sv}", "hq",
                         "raise dbus.exceptions.DBusException('Notify acquired', "
                         "name='org.bluez.Error.NotPermitted')");
      }
    }
    startClient();
    ASSERT_TRUE(waitForLine("YES AA:BB:CC:DD:EE:01"));

    auto started = [&](const std::string& path) {
      return callsOnceThey(path, [&](const auto& c) { return count(c, notifyCall) == 1; });
    };
    for (const auto& path : {mouse.buttonsReport, mouse.xyReport}) {
      const auto calls = started(path);
      EXPECT_EQ(count(calls, "AcquireNotify"), 1u);
      EXPECT_EQ(count(calls, "StartNotify"), socket ? 0u : 1u);
    }
    EXPECT_EQ(bluez->methodCalls(mouse.protocolMode),
              (std::vector<std::string>{"WriteValue([0x30], {'type': <'command'>})"}));
    EXPECT_EQ(bluez->methodCalls(mouse.buttonsReference),
              (std::vector<std::string>{"ReadValue({})"}));
    EXPECT_EQ(bluez->methodCalls(mouse.xyReference),
              (std::vector<std::string>{"ReadValue({})"}));
    const auto adapterCalls = callsOnceThey(adapter, [](const auto& c) {
      return count(c, "StartDiscovery") == 1;
    });
    ASSERT_EQ(count(adapterCalls, "SetDiscoveryFilter"), 1u);
    EXPECT_NE(adapterCalls[0].find("'UUIDs': <['2b080000-bdb5-f6eb-24ae-9d6ab282ab63']>"),
              std::string::npos)
        << adapterCalls[0];
    EXPECT_NE(adapterCalls[0].find("'Transport': <'le'>"), std::string::npos) << adapterCalls[0];
    EXPECT_EQ(count(adapterCalls, "StartDiscovery"), 1u);

    // Reports.
    delegate->take();
    ASSERT_TRUE(bluez->notify(mouse.xyReport, "[byte 0xff, 0x0f, 0x00]")) << bluez->error();
    ASSERT_TRUE(waitForLine("move -1,0"));
    ASSERT_TRUE(bluez->notify(mouse.buttonsReport, "[byte 0x01, 0x02, 0x00]"));
    ASSERT_TRUE(waitForLine("wheel 2"));
    // Lengths other than the report's carry nothing, on either path.
    ASSERT_TRUE(bluez->notify(mouse.xyReport, "[byte 0x05, 0x00]"));
    ASSERT_TRUE(bluez->notify(mouse.xyReport, "[byte 0x05, 0x00, 0x00]"));
    ASSERT_TRUE(waitForLine("move 5,0"));
    EXPECT_EQ(delegate->take(),
              (std::vector<std::string>{"move -1,0", "down 0", "wheel 2", "move 5,0"}));

    // A mouse that appears later is found by the scan.
    bluez->addMouse("hci0", "AA:BB:CC:DD:EE:02", false);
    ASSERT_TRUE(waitForLine("YES AA:BB:CC:DD:EE:02"));

    // The link drops with the button held; it comes back at once.
    bluez->setProperties(mouse.device, kDevice, "{'Connected': <false>}");
    ASSERT_TRUE(waitForLine("NO AA:BB:CC:DD:EE:01"));
    const auto lines = delegate->take();
    const auto up = std::find(lines.begin(), lines.end(), "up 0");
    ASSERT_NE(up, lines.end());
    EXPECT_LT(up - lines.begin(),
              std::find(lines.begin(), lines.end(), "NO AA:BB:CC:DD:EE:01") - lines.begin());
    ASSERT_TRUE(waitForLine("YES AA:BB:CC:DD:EE:01"));
    EXPECT_EQ(count(callsOnceThey(mouse.xyReport,
                                  [&](const auto& c) { return count(c, notifyCall) == 2; }),
                    notifyCall),
              2u);
    ASSERT_TRUE(bluez->notify(mouse.xyReport, "[byte 0x02, 0x00, 0x00]"));
    ASSERT_TRUE(waitForLine("move 2,0"));

    // Stopping turns notifications and the scan off; later emissions reach nothing.
    bluez->clearCalls(mouse.buttonsReport);
    bluez->clearCalls(mouse.xyReport);
    bluez->clearCalls(adapter);
    client->stop();
    for (const auto& path : {mouse.xyReport, mouse.buttonsReport}) {
      if (socket) {
        // Closing the socket is the stop; every copy of it is gone.
        EXPECT_TRUE(pumpUntil([&] { return bluez->notifyReleased(path); })) << path;
      } else {
        EXPECT_EQ(count(callsOnceThey(path,
                                      [](const auto& c) { return count(c, "StopNotify") == 1; }),
                        "StopNotify"),
                  1u);
      }
    }
    EXPECT_EQ(count(callsOnceThey(adapter,
                                  [](const auto& c) { return count(c, "StopDiscovery") == 1; }),
                    "StopDiscovery"),
              1u);
    delegate->take();
    bluez->notify(mouse.xyReport, "[byte 0x01, 0x00, 0x00]");
    bluez->setProperties(mouse.device, kDevice, "{'Connected': <false>}");
    while (g_main_context_iteration(context_, FALSE)) {
    }
    env.fastForwardBy(60);
    EXPECT_TRUE(delegate->take().empty());
    endRun();
  }
}

// BlueZ hangs the socket up when the link goes, maybe before any signal says so: a held button
// comes up, the mouse reads as gone, and it returns at once with a fresh socket. An empty
// notification reads as nothing at all.
TEST_F(V1IduroBlueZTest, AHungUpSocketReleasesHeldButtonsAnEmptyNotificationDoesNot) {
  bluez = std::make_unique<FakeBlueZ>();
  ASSERT_TRUE(bluez->ok()) << bluez->error();
  bluez->addAdapter();
  const auto mouse = bluez->addMouse("hci0", "AA:BB:CC:DD:EE:01", true);
  startClient();
  ASSERT_TRUE(waitForLine("YES AA:BB:CC:DD:EE:01"));
  ASSERT_TRUE(notifying(mouse, 1));
  ASSERT_TRUE(bluez->notify(mouse.buttonsReport, "[byte 0x05, 0x00, 0x00]"));
  ASSERT_TRUE(waitForLine("down 2"));
  delegate->take();

  // Read in order on the one socket: the wheel step comes after the empty value was taken.
  ASSERT_TRUE(bluez->notify(mouse.buttonsReport, "[]"));
  ASSERT_TRUE(bluez->notify(mouse.buttonsReport, "[byte 0x05, 0x01, 0x00]"));
  ASSERT_TRUE(waitForLine("wheel 1"));
  EXPECT_EQ(delegate->take(), (std::vector<std::string>{"wheel 1"}));
  EXPECT_EQ(count(bluez->methodCalls(mouse.buttonsReport), "AcquireNotify"), 1u);

  ASSERT_TRUE(bluez->dropNotify(mouse.buttonsReport));
  ASSERT_TRUE(waitForLine("NO AA:BB:CC:DD:EE:01"));
  // The other report's socket went with the link.
  EXPECT_TRUE(pumpUntil([&] { return bluez->notifyReleased(mouse.xyReport); }));
  EXPECT_TRUE(notifying(mouse, 2));
  EXPECT_EQ(delegate->take(), (std::vector<std::string>{"up 0", "up 2", "NO AA:BB:CC:DD:EE:01",
                                                        "YES AA:BB:CC:DD:EE:01"}));

  ASSERT_TRUE(bluez->notify(mouse.buttonsReport, "[byte 0x01, 0x00, 0x00]"));
  ASSERT_TRUE(waitForLine("down 0"));
  client->stop();
  EXPECT_EQ(delegate->take(), (std::vector<std::string>{"down 0", "up 0"}));
}

// However BlueZ or the adapter goes (BlueZ ends; the adapter is removed alone, after its devices
// or before them), a held button comes up and the mouse reads as gone; when they return, the
// mouse is connected and set up again at once (the virtual clock never moves: no retry timer is
// waited for) and its reports arrive.
TEST_F(V1IduroBlueZTest, TheMouseComesBackWhenBlueZOrTheAdapterReturns) {
  enum class Going { kBlueZEnds, kAdapterAlone, kDevicesThenAdapter, kAdapterThenDevices };
  const std::pair<const char*, Going> cases[] = {
      {"BlueZ ends and starts again", Going::kBlueZEnds},
      {"the adapter is removed, its devices stay", Going::kAdapterAlone},
      {"the devices are removed, then the adapter", Going::kDevicesThenAdapter},
      {"the adapter is removed, then the devices", Going::kAdapterThenDevices},
  };
  const std::string address = "AA:BB:CC:DD:EE:01";
  for (const auto& [name, going] : cases) {
    SCOPED_TRACE(name);
    bluez = std::make_unique<FakeBlueZ>();
    ASSERT_TRUE(bluez->ok()) << bluez->error();
    bluez->addAdapter();
    auto mouse = bluez->addMouse("hci0", address, true);
    startClient();
    ASSERT_TRUE(waitForLine("YES " + address));
    ASSERT_TRUE(notifying(mouse, 1));
    ASSERT_TRUE(bluez->notify(mouse.buttonsReport, "[byte 0x01, 0x00, 0x00]"));
    ASSERT_TRUE(waitForLine("down 0"));
    delegate->take();

    switch (going) {
      case Going::kBlueZEnds:
        bluez->stopMock();
        break;
      case Going::kAdapterAlone:
        ASSERT_TRUE(bluez->removeAdapter()) << bluez->error();
        break;
      case Going::kDevicesThenAdapter:
        ASSERT_TRUE(bluez->removeMouse(mouse)) << bluez->error();
        ASSERT_TRUE(bluez->removeAdapter()) << bluez->error();
        break;
      case Going::kAdapterThenDevices:
        ASSERT_TRUE(bluez->removeAdapter()) << bluez->error();
        ASSERT_TRUE(bluez->removeMouse(mouse)) << bluez->error();
        break;
    }
    ASSERT_TRUE(pumpUntil([&] { return made->state() == hid::CentralManagerState::kUnsupported; }));
    EXPECT_EQ(delegate->take(), (std::vector<std::string>{"up 0", "NO " + address}));
    EXPECT_TRUE(client->x1Array().empty());

    if (going == Going::kBlueZEnds) {
      ASSERT_TRUE(bluez->startMock()) << bluez->error();
    }
    bluez->addAdapter();
    if (going != Going::kAdapterAlone) mouse = bluez->addMouse("hci0", address, true);
    ASSERT_TRUE(waitForLine("YES " + address));
    // The objects that stayed keep their calls; new ones start with none.
    ASSERT_TRUE(notifying(mouse, going == Going::kAdapterAlone ? 2 : 1));
    ASSERT_TRUE(bluez->notify(mouse.xyReport, "[byte 0x03, 0x00, 0x00]"));
    ASSERT_TRUE(waitForLine("move 3,0"));
    EXPECT_EQ(delegate->take(), (std::vector<std::string>{"YES " + address, "move 3,0"}));
    endRun();
  }
}

// A mouse found by the scan whose services and connection are announced back to back, both
// before the client has read either: it is set up every time.
TEST_F(V1IduroBlueZTest, AMouseAnnouncedAndConnectedAtOnceIsSetUp) {
  bluez = std::make_unique<FakeBlueZ>();
  ASSERT_TRUE(bluez->ok()) << bluez->error();
  bluez->addAdapter();
  startClient();
  ASSERT_TRUE(pumpUntil([&] { return made && made->isScanning(); }));
  for (int i = 0; i < 20; ++i) {
    char address[18];
    std::snprintf(address, sizeof address, "AA:BB:CC:DD:EE:%02X", 0x10 + i);
    const auto mouse = bluez->addMouse("hci0", address, false, /*announced=*/false);
    ASSERT_TRUE(bluez->announceMouse(mouse)) << bluez->error();
    ASSERT_TRUE(bluez->setProperties(mouse.device, kDevice,
                                     "{'Connected': <true>, 'ServicesResolved': <true>}"));
    ASSERT_TRUE(waitForLine(std::string("YES ") + address)) << i;
    ASSERT_TRUE(notifying(mouse, 1)) << "mouse " << i << " was never set up";
  }
}

}  // namespace
}  // namespace farview

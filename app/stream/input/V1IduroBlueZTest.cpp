// The mouse client on the BlueZ central, against BlueZ's mock on a private bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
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
    client = std::make_shared<V1Iduro>();
    client->setDelegate(delegate);
    client->start();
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
    client.reset();
    made.reset();
    bluez.reset();
  }
}

// BlueZ hangs the socket up when the link goes, maybe before any signal says so: a held button
// comes up, the mouse reads as gone, and it returns at once with a fresh socket.
TEST_F(V1IduroBlueZTest, AHungUpSocketReleasesHeldButtons) {
  bluez = std::make_unique<FakeBlueZ>();
  ASSERT_TRUE(bluez->ok()) << bluez->error();
  bluez->addAdapter();
  const auto mouse = bluez->addMouse("hci0", "AA:BB:CC:DD:EE:01", true);
  client = std::make_shared<V1Iduro>();
  client->setDelegate(delegate);
  client->start();
  ASSERT_TRUE(waitForLine("YES AA:BB:CC:DD:EE:01"));
  for (const auto& path : {mouse.buttonsReport, mouse.xyReport}) {
    callsOnceThey(path, [](const auto& c) { return count(c, "AcquireNotify") == 1; });
  }
  ASSERT_TRUE(bluez->notify(mouse.buttonsReport, "[byte 0x05, 0x00, 0x00]"));
  ASSERT_TRUE(waitForLine("down 2"));
  delegate->take();

  ASSERT_TRUE(bluez->dropNotify(mouse.buttonsReport));
  ASSERT_TRUE(waitForLine("NO AA:BB:CC:DD:EE:01"));
  // The other report's socket went with the link.
  EXPECT_TRUE(pumpUntil([&] { return bluez->notifyReleased(mouse.xyReport); }));
  callsOnceThey(mouse.buttonsReport, [](const auto& c) { return count(c, "AcquireNotify") == 2; });
  callsOnceThey(mouse.xyReport, [](const auto& c) { return count(c, "AcquireNotify") == 2; });
  EXPECT_EQ(delegate->take(), (std::vector<std::string>{"up 0", "up 2", "NO AA:BB:CC:DD:EE:01",
                                                        "YES AA:BB:CC:DD:EE:01"}));

  ASSERT_TRUE(bluez->notify(mouse.buttonsReport, "[byte 0x01, 0x00, 0x00]"));
  ASSERT_TRUE(waitForLine("down 0"));
  client->stop();
  EXPECT_EQ(delegate->take(), (std::vector<std::string>{"down 0", "up 0"}));
}

}  // namespace
}  // namespace farview

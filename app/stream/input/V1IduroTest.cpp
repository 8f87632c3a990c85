/*
 * Runs the Bluetooth mouse client against a fake central and a simulated clock, and checks it by
 * two text logs: the calls the delegate received and the calls the central received. A typical
 * test starts the client, adds a mouse, powers the central on and lets the queued set-up steps
 * run, then delivers reports or disconnects. Reading a log with take() also empties it, so an
 * expectation covers just what happened since the last take(). Later steps therefore depend on the
 * earlier ones, including which buttons are still held. The last tests cover back-off timing, loss
 * of power, stopping and destruction.
 */
#include "stream/input/V1Iduro.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/test/TaskEnvironment.h"
#include "hid/testing/FakeCentral.h"
#include "stream/input/testing/RecordingMouseDelegate.h"

namespace farview {
namespace {

using hid::CentralManagerState;
using hid::testing::FakeCentral;
using hid::testing::FakePeripheral;

using testing::RecordingMouseDelegate;

// The characteristics of a mouse made by FakeCentral::addMouse, once discovered.
struct MouseParts {
  std::shared_ptr<hid::Characteristic> buttons;
  std::shared_ptr<hid::Characteristic> xy;
};

// The members are destroyed in reverse order, so the client goes first, while the delegate, the
// fake central and the task environment it may still use exist. Keep `client` declared last.
class V1IduroTest : public ::testing::Test {
 protected:
  V1IduroTest() {
    client = std::make_shared<V1Iduro>();
    // Set before any start(), so that the first connection call is already recorded.
    client->setDelegate(delegate);
  }

  // Starts with the mouse connected by the system and runs its set-up through.
  std::shared_ptr<FakePeripheral> startWithConnectedMouse(const std::string& id = "AA:BB") {
    client->start();
    // The mouse is added and marked as connected before the power comes on, because the client
    // asks the central for connected mice at that moment. In the other order this mouse would be
    // missed by that query.
    auto mouse = fake()->addMouse(id);
    fake()->setSystemConnected(mouse, true);
    fake()->setState(CentralManagerState::kPoweredOn);
    // Discovery, descriptor reads and notifications follow one another as queued work; without
    // this the mouse has no characteristics to index yet.
    env.runUntilIdle();
    return mouse;
  }
  // Valid only after discovery, and only for a mouse from addMouse: at() throws if the service has
  // fewer than three characteristics. Index 0 is the one the set-up writes to. Tests that build a
  // smaller service index it themselves.
  static MouseParts parts(const FakePeripheral& mouse) {
    const auto& chars = mouse.services().at(0)->characteristics();
    return {chars.at(1), chars.at(2)};
  }
  // Looks the central up at each call. Tests that stop or destroy the client take their own copy
  // first and go on using that.
  std::shared_ptr<FakeCentral> fake() const { return install.central(); }

  base::test::TaskEnvironment env;
  FakeCentral::Install install;
  std::shared_ptr<RecordingMouseDelegate> delegate = std::make_shared<RecordingMouseDelegate>();
  std::shared_ptr<V1Iduro> client;
};

TEST(V1IduroValues, SignExtensionAndBits) {
  // With 12 bits the sign is bit 11: 0xFFF is 4095, and 4095 - 4096 = -1. Likewise 0x800 gives
  // 2048 - 4096 = -2048, while 0x7FF has the bit clear and stays 2047.
  EXPECT_EQ(V1Iduro::extendSignValue(0xFFF, 12), -1);
  EXPECT_EQ(V1Iduro::extendSignValue(0x800, 12), -2048);
  EXPECT_EQ(V1Iduro::extendSignValue(0x7FF, 12), 2047);
  EXPECT_EQ(V1Iduro::extendSignValue(0x80, 8), -128);
  EXPECT_EQ(V1Iduro::extendSignValue(0xFFFF, 16), -1);
  // Counts that would shift by a negative amount or nothing at all.
  EXPECT_EQ(V1Iduro::extendSignValue(0xFFF, 0), 0);
  // The value is 16 bits wide at most, so a larger count gives 0 just as zero and negative ones
  // do.
  EXPECT_EQ(V1Iduro::extendSignValue(0xFFF, 17), 0);
  EXPECT_EQ(V1Iduro::extendSignValue(0xFFF, -3), 0);

  // The bit is returned in its place, not as 0 or 1: bit 2 of 0x05 gives 4. Test the result
  // against zero, not against 1.
  EXPECT_EQ(V1Iduro::bitState(0x05, 0), 0x01);
  EXPECT_EQ(V1Iduro::bitState(0x05, 1), 0);
  EXPECT_EQ(V1Iduro::bitState(0x05, 2), 0x04);
  EXPECT_EQ(V1Iduro::bitState(0xFF, 7), 0x80);
  // A byte has no bit 8, so the answer is 0 even with all bits set.
  EXPECT_EQ(V1Iduro::bitState(0xFF, 8), 0);

  EXPECT_TRUE(V1Iduro::X1Service() ==
              hid::BluetoothUUID::fromString("2b080000-bdb5-f6eb-24ae-9d6ab282ab63"));
  // The 16-bit UUID 2A4D written out on the Bluetooth base UUID; other tests use the short form
  // for the same characteristic.
  EXPECT_TRUE(V1Iduro::characteristicReport() ==
              hid::BluetoothUUID::fromString("00002a4d-0000-1000-8000-00805f9b34fb"));
}

TEST_F(V1IduroTest, DecodesReports) {
  auto mouse = startWithConnectedMouse();
  const MouseParts p = parts(*mouse);
  // Drops the connection call made by the set-up.
  delegate->take();
  struct Case {
    bool xy;  // which characteristic
    hid::BluetoothBytes value;
    std::vector<std::string> calls;
  };
  // The rows run in order on one mouse, so button rows depend on those before. XY reports pack two
  // 12-bit numbers, low bits first: 00 F0 7F has x = 0x000 and y = 0xF + (0x7F << 4) = 0x7FF, or
  // 2047. A buttons report has three bytes, with the wheel in byte 1, or five, with movement from
  // byte 1 and the wheel last. Button 0 is held when the wrong lengths arrive, so acting on their
  // zero first byte would show up as "up 0".
  const Case cases[] = {
      {true, {0xFF, 0x0F, 0x00}, {"move -1,0"}},
      {true, {0x00, 0x08, 0x00}, {"move -2048,0"}},
      {true, {0x00, 0xF0, 0x7F}, {"move 0,2047"}},
      {true, {0x00, 0x00, 0x00}, {"move 0,0"}},  // still sent
      {true, {0x01, 0x00}, {}},
      {true, {0x01, 0x00, 0x00, 0x00}, {}},
      {false, {0x03, 0x01, 0x00, 0x00, 0xFF}, {"move 1,0", "down 0", "down 1", "wheel -1"}},
      {false, {0x03, 0x00, 0x00, 0x00, 0x00}, {"move 0,0"}},  // the same buttons: nothing
      {false, {0xF9, 0x00, 0x00}, {"up 1"}},                  // bits 3-7 never count
      {false, {0xF8, 0x00, 0x00}, {"up 0"}},
      {false, {0x01, 0x02, 0x00}, {"down 0", "wheel 2"}},  // short: no move
      {false, {}, {}},
      {false, {0x00}, {}},
      {false, {0x00, 0x00}, {}},
      {false, {0x00, 0x00, 0x00, 0x00}, {}},
      {false, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {}},
  };
  for (const Case& c : cases) {
    mouse->deliverValue(c.xy ? p.xy : p.buttons, c.value);
    EXPECT_EQ(delegate->take(), c.calls) << (c.xy ? "xy " : "buttons ") << c.value.size();
  }

  // A report characteristic whose reference names another report sends nothing.
  auto service = mouse->services().at(0);
  // Built by hand and never added to the service's list, so its descriptor alone decides how its
  // value is treated.
  auto other = std::make_shared<hid::Characteristic>(V1Iduro::characteristicReport(), "other",
                                                     service);
  auto reference = std::make_shared<hid::Descriptor>(V1Iduro::descriptorReportReference(),
                                                     "other ref", other);
  reference->setValue(hid::BluetoothBytes{0x03, 0x01});
  other->setDescriptors({reference});
  // These bytes would show under either reading: as XY they are "move 257,0" (0x01 + (0x01 << 8)),
  // as buttons they are "wheel 1".
  mouse->deliverValue(other, {0x01, 0x01, 0x00});
  EXPECT_TRUE(delegate->take().empty());
}

TEST_F(V1IduroTest, SetsUpAConnectedMouseAndScans) {
  auto mouse = startWithConnectedMouse("AA:BB");
  // Scanning starts even though a connected mouse was found, so further mice can appear. Both
  // references are read before notifications are switched on, since they tell which reports to
  // use. The numbers count services, characteristics and descriptors together: characteristic 3
  // owns descriptor 4, characteristic 5 owns descriptor 6.
  EXPECT_EQ(fake()->callTexts(),
            (std::vector<std::string>{
                "retrieveConnected", "connect AA:BB",
                "scan 2b080000-bdb5-f6eb-24ae-9d6ab282ab63", "discoverServices AA:BB",
                "discoverCharacteristics service 1 AA:BB", "write char 2 30 command AA:BB",
                "discoverDescriptors char 3 AA:BB", "discoverDescriptors char 5 AA:BB",
                "read desc 4 AA:BB", "read desc 6 AA:BB", "notify char 3 on AA:BB",
                "notify char 5 on AA:BB"}));
  EXPECT_EQ(delegate->take(), (std::vector<std::string>{"YES AA:BB"}));
  ASSERT_EQ(client->x1Array().size(), 1u);
}

TEST_F(V1IduroTest, ScansWithNothingConnectedAndConnectsADiscoveryOnce) {
  client->start();
  auto mouse = fake()->addMouse("CC:DD");
  fake()->setState(CentralManagerState::kPoweredOn);
  EXPECT_EQ(fake()->take(), (std::vector<std::string>{
                                "retrieveConnected", "scan 2b080000-bdb5-f6eb-24ae-9d6ab282ab63"}));
  // Leaves the first attempt open, so the second discovery meets a mouse that is still connecting.
  // It must add neither a connect nor a second list entry.
  fake()->setConnectAnswer(FakeCentral::ConnectAnswer::kPending);
  fake()->deliverDiscovery(mouse);
  fake()->deliverDiscovery(mouse);
  EXPECT_EQ(fake()->take(), (std::vector<std::string>{"connect CC:DD"}));
  EXPECT_EQ(client->x1Array().size(), 1u);
}

TEST_F(V1IduroTest, SwitchesOnOnlyTwoByteReferencesOfTheTwoReports) {
  client->start();
  auto mouse = fake()->addPeripheral("EE:FF");
  // 128-bit lower-case names, as BlueZ gives them.
  auto service = mouse->addService("2b080000-bdb5-f6eb-24ae-9d6ab282ab63");
  // The first two are the wanted references. The rest each miss in one way: a third byte, a single
  // byte, another report ID, and the right ID with a different type in the second byte.
  const hid::BluetoothBytes references[] = {
      {0x01, 0x01}, {0x02, 0x01}, {0x01, 0x01, 0x00}, {0x02}, {0x03, 0x01}, {0x01, 0x02}};
  for (const auto& value : references) {
    auto report = mouse->addCharacteristic(service, "00002a4d-0000-1000-8000-00805f9b34fb");
    mouse->addDescriptor(report, "00002908-0000-1000-8000-00805f9b34fb", value);
  }
  // A report outside the vendor service is left alone.
  auto battery = mouse->addService("180F");
  mouse->addCharacteristic(battery, "2A4D");
  fake()->setSystemConnected(mouse, true);
  fake()->setState(CentralManagerState::kPoweredOn);
  env.runUntilIdle();
  std::vector<std::string> notified;
  for (const auto& text : fake()->callTexts()) {
    // rfind with position 0 matches only at the start, so this is a prefix test. Writes are
    // collected too, which makes the expected list also say that none is made here.
    if (text.rfind("notify", 0) == 0 || text.rfind("write", 0) == 0) notified.push_back(text);
  }
  // Each report takes two numbers, one for itself and one for its descriptor. The service is 1, so
  // the first two reports are 2 and 4.
  EXPECT_EQ(notified, (std::vector<std::string>{"notify char 2 on EE:FF", "notify char 4 on EE:FF"}));
}

TEST_F(V1IduroTest, ADisconnectReleasesHeldButtonsAndReconnectsAtOnce) {
  auto mouse = startWithConnectedMouse("AA:BB");
  delegate->take();
  // 0x05 has bits 0 and 2 set, so buttons 0 and 2 go down and button 1 stays out.
  mouse->deliverValue(parts(*mouse).buttons, {0x05, 0x00, 0x00});
  EXPECT_EQ(delegate->take(), (std::vector<std::string>{"down 0", "down 2"}));
  fake()->take();

  // Keeps the immediate reconnect from completing, so its "connect" can be checked alone and the
  // new objects put in place first.
  fake()->setConnectAnswer(FakeCentral::ConnectAnswer::kPending);
  fake()->deliverDisconnect(mouse);
  // The buttons come up before the loss is reported, so a listener never sees a missing mouse with
  // a button down.
  EXPECT_EQ(delegate->take(), (std::vector<std::string>{"up 0", "up 2", "NO AA:BB"}));
  EXPECT_EQ(fake()->take(), (std::vector<std::string>{"connect AA:BB"}));

  // The reconnection brings new objects, with no button held; a button still pressed goes down
  // with the next report.
  mouse->clearTree();
  auto service = mouse->addService("2B080000-BDB5-F6EB-24AE-9D6AB282AB63");
  auto buttons = mouse->addCharacteristic(service, "2A4D");
  mouse->addDescriptor(buttons, "2908", {0x01, 0x01});
  fake()->deliverConnect(mouse);
  env.runUntilIdle();
  EXPECT_EQ(delegate->take(), (std::vector<std::string>{"YES AA:BB"}));
  // The new service holds one characteristic, so parts() would throw here. The report is decoded
  // although the XY report is absent and the set-up has not finished.
  mouse->deliverValue(mouse->services().at(0)->characteristics().at(0), {0x01, 0x00, 0x00});
  EXPECT_EQ(delegate->take(), (std::vector<std::string>{"down 0"}));
}

// A connection whose set-up does not end with both reports notifying (the XY report is missing)
// is given up after kSetUpTimeout and made again after the wait of a failed attempt, which grows;
// once the mouse offers both reports, the connection is kept and works.
TEST_F(V1IduroTest, ASetUpThatDoesNotFinishIsMadeAgain) {
  client->start();
  auto mouse = fake()->addPeripheral("AA:BB");
  auto service = mouse->addService("2B080000-BDB5-F6EB-24AE-9D6AB282AB63");
  auto buttons = mouse->addCharacteristic(service, "2A4D");
  mouse->addDescriptor(buttons, "2908", {0x01, 0x01});
  fake()->setSystemConnected(mouse, true);
  fake()->setState(CentralManagerState::kPoweredOn);
  env.runUntilIdle();
  EXPECT_EQ(delegate->take(), (std::vector<std::string>{"YES AA:BB"}));
  // The time-out is 10 s and the first wait 1 s, so this stops at 11.5 s, just after the second
  // connect at 11 s.
  env.fastForwardBy(V1Iduro::kSetUpTimeout + 1.5);
  EXPECT_EQ(delegate->take(), (std::vector<std::string>{"NO AA:BB", "YES AA:BB"}));
  // The XY report appears; the attempt under way has missed it and fails too.
  auto xy = mouse->addCharacteristic(service, "2A4D");
  mouse->addDescriptor(xy, "2908", {0x02, 0x01});
  // Long enough for the second attempt to fail and the third to succeed, with ample time left in
  // which a wrongly dropped connection would show as another "NO".
  env.fastForwardBy(120);
  EXPECT_EQ(delegate->take(), (std::vector<std::string>{"NO AA:BB", "YES AA:BB"}));
  std::vector<std::string> timeline;
  for (const auto& call : fake()->calls()) {
    if (call.text == "connect AA:BB" || call.text == "cancel AA:BB") {
      // Times are cut to whole seconds since the start of the simulated clock.
      timeline.push_back(call.text + " " +
                         std::to_string(int(call.time - base::test::TaskEnvironment::kStartTime)));
    }
  }
  // The waits are 1 s (10 to 11) and then 2 s (21 to 23), although both connects had succeeded. A
  // connect alone thus does not reset the wait. No cancel follows 23, because that set-up
  // finishes.
  EXPECT_EQ(timeline,
            (std::vector<std::string>{"connect AA:BB 0", "cancel AA:BB 10", "connect AA:BB 11",
                                      "cancel AA:BB 21", "connect AA:BB 23"}));
  mouse->deliverValue(xy, {0x05, 0x00, 0x00});
  EXPECT_EQ(delegate->take(), (std::vector<std::string>{"move 5,0"}));
}

TEST_F(V1IduroTest, ReleasingHeldButtonsKeepsTheMouseRunning) {
  auto mouse = startWithConnectedMouse();
  delegate->take();
  mouse->deliverValue(parts(*mouse).buttons, {0x02, 0x00, 0x00});
  // Also forgets the buttons, not just reports them up: the same report sent again below gives a
  // new "down 1".
  client->releaseHeldButtons();
  EXPECT_EQ(delegate->take(), (std::vector<std::string>{"down 1", "up 1"}));
  mouse->deliverValue(parts(*mouse).buttons, {0x02, 0x00, 0x00});
  EXPECT_EQ(delegate->take(), (std::vector<std::string>{"down 1"}));
  EXPECT_TRUE(client->isStarted());
}

TEST_F(V1IduroTest, FailingConnectsBackOffAndStopWhilePoweredOff) {
  client->start();
  auto mouse = fake()->addMouse("AA:BB");
  fake()->setConnectAnswer(FakeCentral::ConnectAnswer::kFail);
  fake()->setSystemConnected(mouse, true);
  fake()->setState(CentralManagerState::kPoweredOn);
  env.fastForwardBy(600);
  std::vector<double> attempts;
  for (const auto& call : fake()->calls()) {
    if (call.text == "connect AA:BB") {
      attempts.push_back(call.time - base::test::TaskEnvironment::kStartTime);
    }
  }
  ASSERT_GE(attempts.size(), 6u);
  // The wait doubles from 1 s and is capped at 30 s: 1, 2, 4, 8, 16, then 30 instead of 32, which
  // adds up to these start times.
  const double expected[] = {0, 1, 3, 7, 15, 31, 61};
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_DOUBLE_EQ(attempts[i], expected[i]);
  for (size_t i = 1; i < attempts.size(); ++i) EXPECT_LE(attempts[i] - attempts[i - 1], 30.0);
  EXPECT_GE(attempts.size(), 22u);  // 61 s + 18 more at 30 s apart, in ten minutes

  // Powered off: the list is emptied and no attempt follows.
  fake()->setState(CentralManagerState::kPoweredOff);
  // Discards whatever powering off itself caused, so the check below concerns only the ten minutes
  // after it.
  fake()->take();
  env.fastForwardBy(600);
  EXPECT_TRUE(fake()->take().empty());
  EXPECT_TRUE(client->x1Array().empty());

  // A connection resets the wait.
  fake()->setConnectAnswer(FakeCentral::ConnectAnswer::kSucceed);
  fake()->setState(CentralManagerState::kPoweredOn);
  env.runUntilIdle();
  delegate->take();
  fake()->take();
  // Set before the disconnect, because the client reconnects at once and that first attempt has to
  // fail too.
  fake()->setConnectAnswer(FakeCentral::ConnectAnswer::kFail);
  fake()->deliverDisconnect(mouse);
  // Covers the attempts at 0 s and 1 s but not the next one, due at 3 s. Had the earlier wait of
  // 30 s been kept, only one would be seen.
  env.fastForwardBy(1.5);
  std::vector<std::string> connects;
  for (const auto& text : fake()->take()) {
    if (text == "connect AA:BB") connects.push_back(text);
  }
  EXPECT_EQ(connects.size(), 2u);  // at once, then after 1 s
}

// Off, or BlueZ or the adapter gone: the held button comes up before the loss is reported, the
// list is emptied, and powering on again finds and sets up the mouse without waiting.
TEST_F(V1IduroTest, LeavingPoweredOnForgetsTheMiceAndPoweringOnBringsThemBack) {
  for (auto state : {CentralManagerState::kPoweredOff, CentralManagerState::kUnsupported,
                     CentralManagerState::kUnauthorized, CentralManagerState::kUnknown}) {
    SCOPED_TRACE(static_cast<int>(state));
    auto mouse = startWithConnectedMouse("AA:BB");
    mouse->deliverValue(parts(*mouse).buttons, {0x01, 0x00, 0x00});
    delegate->take();
    fake()->take();
    fake()->setState(state);
    // The same order as for an ordinary disconnect: button first, then the loss.
    EXPECT_EQ(delegate->take(), (std::vector<std::string>{"up 0", "NO AA:BB"}));
    EXPECT_TRUE(client->x1Array().empty());
    EXPECT_EQ(fake()->take(), (std::vector<std::string>{"cancel AA:BB"}));

    // The system connects the mouse again; the objects of the new link are new.
    mouse->clearTree();
    auto service = mouse->addService("2B080000-BDB5-F6EB-24AE-9D6AB282AB63");
    auto buttons = mouse->addCharacteristic(service, "2A4D");
    mouse->addDescriptor(buttons, "2908", {0x01, 0x01});
    fake()->setState(CentralManagerState::kPoweredOn);
    // Runs queued work without moving the clock on to a retry, so a mouse that had to wait would
    // not be back yet.
    env.runUntilIdle();
    EXPECT_EQ(delegate->take(), (std::vector<std::string>{"YES AA:BB"}));
    ASSERT_EQ(client->x1Array().size(), 1u);
    mouse->deliverValue(mouse->services().at(0)->characteristics().at(0), {0x01, 0x00, 0x00});
    EXPECT_EQ(delegate->take(), (std::vector<std::string>{"down 0"}));
    // The next state gets a fresh client. Button 0 is still held here, so stop() reports it up,
    // and the take() below clears that from the log.
    client->stop();
    client = std::make_shared<V1Iduro>();
    client->setDelegate(delegate);
    delegate->take();
  }
}

TEST_F(V1IduroTest, StopEndsEverythingAndHearsNothingAfter) {
  auto mouse = startWithConnectedMouse("AA:BB");
  auto idle = fake()->addMouse("CC:DD");
  fake()->setConnectAnswer(FakeCentral::ConnectAnswer::kFail);
  fake()->deliverDiscovery(idle);
  env.runUntilIdle();  // CC:DD now waits for its retry
  mouse->deliverValue(parts(*mouse).buttons, {0x04, 0x00, 0x00});
  delegate->take();
  fake()->take();

  // Kept so that the central can be questioned and driven after stop() has closed it.
  auto central = fake();
  client->stop();
  // stop() releases the held button but does not report the mouse as disconnected; a listener must
  // not wait for that call.
  EXPECT_EQ(delegate->take(), (std::vector<std::string>{"up 2"}));
  // Notifications go off while the link still exists, and closing comes last. The mouse that is
  // only waiting for a retry is cancelled as well.
  EXPECT_EQ(central->take(),
            (std::vector<std::string>{"notify char 3 off AA:BB", "notify char 5 off AA:BB",
                                      "stopScan", "cancel AA:BB", "cancel CC:DD", "close"}));
  EXPECT_FALSE(client->isStarted());

  // What the central still delivers reaches nobody, and no retry fires.
  central->setConnectAnswer(FakeCentral::ConnectAnswer::kSucceed);
  central->deliverConnect(mouse);
  central->deliverDisconnect(mouse);
  central->deliverDiscovery(central->addMouse("EE:FF"));
  mouse->deliverValue(parts(*mouse).buttons, {0x01, 0x00, 0x00});
  central->setState(CentralManagerState::kPoweredOn);
  env.fastForwardBy(120);
  EXPECT_TRUE(delegate->take().empty());
  EXPECT_TRUE(central->take().empty());
}

TEST_F(V1IduroTest, DestructionEndsTheCentralWithoutDelegateCalls) {
  auto mouse = startWithConnectedMouse("AA:BB");
  mouse->deliverValue(parts(*mouse).buttons, {0x01, 0x00, 0x00});
  delegate->take();
  fake()->take();
  auto central = fake();
  // Drops the client while button 0 is down. The central is shut down as in stop(), but the
  // delegate hears nothing, not even "up 0". An owner who needs held buttons released has to call
  // stop() or releaseHeldButtons() first.
  client.reset();
  EXPECT_EQ(central->take(), (std::vector<std::string>{"notify char 3 off AA:BB",
                                                       "notify char 5 off AA:BB", "stopScan",
                                                       "cancel AA:BB", "close"}));
  central->deliverDisconnect(mouse);
  // With button 0 held, this report would give "up 0" if anything still listened.
  mouse->deliverValue(parts(*mouse).buttons, {0x00, 0x00, 0x00});
  env.fastForwardBy(60);
  EXPECT_TRUE(delegate->take().empty());
  EXPECT_TRUE(central->take().empty());
}

TEST_F(V1IduroTest, UnavailableCentralsGetNoFurtherCalls) {
  for (auto state : {CentralManagerState::kUnsupported, CentralManagerState::kUnauthorized}) {
    // A client of its own for each state; the fixture's client is never started here.
    auto c = std::make_shared<V1Iduro>();
    c->start();
    fake()->addMouse("AA:BB");
    fake()->setState(state);
    env.fastForwardBy(60);
    // Not even the query for connected mice or the scan is made, and no timer tries later,
    // although a mouse is there.
    EXPECT_TRUE(fake()->take().empty());
    c->stop();
  }
}

}  // namespace
}  // namespace farview

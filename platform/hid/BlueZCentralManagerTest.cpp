/*
 * Drives the Bluetooth central manager against a mock BlueZ on a bus of its own and checks what
 * its delegates are told, next to plain tests of UUID parsing and of the object tree. A bus test
 * sets up a FakeBlueZ, starts the manager on its address and pumps the fixture's GLib context by
 * hand until an expected state or callback shows up. The recorders are the delegates: they append
 * what they are told to vectors, which serve both as the condition to wait for and as the value to
 * compare. Changes made on the mock after the start reach the manager as D-Bus signals, so they
 * show up once the context has been pumped again.
 */
#include "hid/BlueZCentralManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hid/testing/FakeBlueZ.h"

namespace hid {
namespace {

using testing::FakeBlueZ;
using testing::pumpContextUntil;

// Keeps the manager's callbacks in order of arrival, so that a test can wait for one and then
// compare the whole list, where an extra entry fails as much as a missing one.
class StateRecorder : public CentralManagerDelegate {
 public:
  // The callback carries no state, so it is read back from the manager while the callback runs.
  void centralManagerDidUpdateState(CentralManager& central) override {
    states.push_back(central.state());
  }
  // Fills two vectors in step: index 0 of one is the identifier of the peripheral at index 0 of
  // the other. The shared pointer keeps the peripheral alive until the test connects it.
  void didDiscoverPeripheral(CentralManager&, const std::shared_ptr<Peripheral>& p) override {
    discovered.push_back(p->identifier());
    peripherals.push_back(p);
  }
  // Keeps the error's name and drops its message. A failure without an error still adds an entry,
  // "none", so a wait for the list to fill ends in that case too.
  void didFailToConnectPeripheral(CentralManager&, const std::shared_ptr<Peripheral>&,
                                  const OptionalError& error) override {
    failures.push_back(error ? error->name : "none");
  }
  // A count and not a flag, since a device that comes back has to be seen connecting a second
  // time.
  void didConnectPeripheral(CentralManager&, const std::shared_ptr<Peripheral>&) override {
    ++connects;
  }
  std::vector<CentralManagerState> states;
  int connects = 0;
  std::vector<std::string> discovered;
  std::vector<std::shared_ptr<Peripheral>> peripherals;
  std::vector<std::string> failures;
};

// What a peripheral answered: each answer as "services N", "characteristics PATH",
// "descriptors PATH" or "read PATH", the objects with it.
class PeripheralRecorder : public PeripheralDelegate {
 public:
  // Records how many services the peripheral holds at the time of the answer, so a later answer
  // after a service was added shows a higher number.
  void didDiscoverServices(const std::shared_ptr<Peripheral>& p, const OptionalError&) override {
    answers.push_back("services " + std::to_string(p->services().size()));
  }
  void didDiscoverCharacteristicsForService(const std::shared_ptr<Peripheral>&,
                                            const std::shared_ptr<Service>& service,
                                            const OptionalError&) override {
    answers.push_back("characteristics " + service->handle());
  }
  void didDiscoverDescriptorsForCharacteristic(const std::shared_ptr<Peripheral>&,
                                               const std::shared_ptr<Characteristic>& c,
                                               const OptionalError&) override {
    answers.push_back("descriptors " + c->handle());
  }
  void didUpdateValueForDescriptor(const std::shared_ptr<Peripheral>&,
                                   const std::shared_ptr<Descriptor>& d,
                                   const OptionalError&) override {
    answers.push_back("read " + d->handle());
  }
  // One list for the four kinds of answer, in order of arrival: its size tells how many steps have
  // been answered, and an unexpected answer shows as an extra entry.
  std::vector<std::string> answers;
};

// A private GLib context as the thread default, as the program's main loop is.
class BlueZTest : public ::testing::Test {
 protected:
  // GDBus delivers signals and the results of asynchronous calls to the context that was the
  // thread default when they were set up. The push therefore has to come before start(), or the
  // callbacks would go to a context that the tests don't pump.
  BlueZTest() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
  ~BlueZTest() override {
    // The manager goes first, while its context still exists and is still the thread default. The
    // loop then dispatches what its end left queued, and the pop comes before the fixture's
    // reference is dropped.
    central.reset();
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  // The new manager is created before the assignment lets go of an old one. A test that starts
  // several therefore resets `central` in between, so that two don't overlap.
  void start(const std::string& address) {
    central = BlueZCentralManager::create(recorder, address);
  }
  // Looks at the manager's present state and not at the recorder's history. It needs start()
  // first, as it dereferences `central`.
  bool waitFor(CentralManagerState state) {
    return pumpContextUntil(context_, [&] { return central->state() == state; });
  }
  // Runs what is pending now (replies already in), without waiting.
  void drain() {
    while (g_main_context_iteration(context_, FALSE)) {
    }
  }

  // Owned by the fixture: the reference from g_main_context_new is given back in the destructor.
  GMainContext* context_;
  // The fixture holds its own reference, so the recorded callbacks can be read whatever becomes of
  // the manager.
  std::shared_ptr<StateRecorder> recorder = std::make_shared<StateRecorder>();
  std::shared_ptr<BlueZCentralManager> central;
};

// The short forms are filled up from the Bluetooth base: "2A4D" supplies bytes 2 and 3, "00002A4D"
// bytes 0 to 3, and the rest is the same for both. Comparison works on the bytes, so the case of
// the text doesn't matter.
TEST(BluetoothUUIDTest, ShortAndLongFormsAreOneUUID) {
  const auto shortForm = BluetoothUUID::fromString("2A4D");
  EXPECT_TRUE(shortForm == BluetoothUUID::fromString("00002a4d-0000-1000-8000-00805f9b34fb"));
  EXPECT_TRUE(shortForm == BluetoothUUID::fromString("00002A4D"));
  EXPECT_EQ(shortForm.string(), "00002a4d-0000-1000-8000-00805f9b34fb");
  EXPECT_FALSE(shortForm == BluetoothUUID::fromString("2A4E"));
  // In turn: empty; three digits; four characters with one that is no hex digit; 35 characters; 36
  // characters with a digit where the first dash belongs; 37 characters with a dash too many; and
  // 36 characters with the dashes in place but a last character that is no hex digit.
  for (const char* bad : {"", "2A4", "2A4G", "00002a4d-0000-1000-8000-00805f9b34f",
                          "00002a4d00000-1000-8000-00805f9b34fb", "0000-2a4d-0000-1000-8000-00805f9b34fb",
                          "00002a4d-0000-1000-8000-00805f9b34fg"}) {
    EXPECT_FALSE(BluetoothUUID::fromString(bad).isValid()) << bad;
  }
  // Both hold the same zero bytes, so it is the valid flag that keeps them from being equal.
  EXPECT_FALSE(BluetoothUUID() == BluetoothUUID());
}

// Each wrong value differs from what is asked for: a string for a boolean, a number for a string,
// an array of numbers for strings. Connected and Adapter are well typed and show that one bad
// property doesn't spoil its neighbours; Adapter also shows that an object path reads as a string.
TEST(BlueZObjectsTest, ValuesOfTheWrongTypeReadAsAbsent) {
  GVariant* reply = g_variant_new_parsed(
      "({objectpath '/org/bluez/hci0': {'org.bluez.Adapter1': {'Powered': <'yes'>, "
      "'Address': <uint32 5>}}, '/org/bluez/hci0/dev_1': {'org.bluez.Device1': {'Connected': "
      "<true>, 'UUIDs': <[1, 2]>, 'Adapter': <objectpath '/org/bluez/hci0'>}}},)");
  auto tree = BlueZObjects::fromManagedObjects(reply);
  // Frees the reply before the first read, so the checks below pass only if the tree holds
  // references of its own. The parsed variant starts with a floating reference; sinking it makes
  // it one that the unref can drop.
  g_variant_unref(g_variant_ref_sink(reply));
  EXPECT_FALSE(tree.boolean("/org/bluez/hci0", "org.bluez.Adapter1", "Powered"));
  EXPECT_FALSE(tree.string("/org/bluez/hci0", "org.bluez.Adapter1", "Address"));
  EXPECT_EQ(tree.boolean("/org/bluez/hci0/dev_1", "org.bluez.Device1", "Connected"), true);
  EXPECT_FALSE(tree.strings("/org/bluez/hci0/dev_1", "org.bluez.Device1", "UUIDs"));
  EXPECT_EQ(tree.string("/org/bluez/hci0/dev_1", "org.bluez.Device1", "Adapter"),
            "/org/bluez/hci0");

  // An array of strings in a tuple: neither a GetManagedObjects reply nor InterfacesAdded
  // arguments, so the first gives an empty tree and the second is refused.
  GVariant* wrong = g_variant_ref_sink(g_variant_new_parsed("(['a'],)"));
  EXPECT_TRUE(BlueZObjects::fromManagedObjects(wrong).pathsWith("org.bluez.Adapter1").empty());
  EXPECT_FALSE(tree.addInterfaces(wrong));
  g_variant_unref(wrong);
}

// Every way the system can lack Bluetooth: the state, one line, and no retry; where the missing
// piece arrives, it is noticed from its signal alone.
TEST_F(BlueZTest, UnavailableSystems) {
  {
    SCOPED_TRACE("no bus at the address");
    start("unix:path=/nonexistent/farview-bus");
    ASSERT_TRUE(waitFor(CentralManagerState::kUnsupported));
    ASSERT_EQ(central->loggedLines().size(), 1u);
    // Searching backwards from position 0 can match at the start alone, so this is a "starts with"
    // test; the text after the prefix is left open.
    EXPECT_EQ(central->loggedLines()[0].rfind("farview: bluetooth: no system bus", 0), 0u);
    central.reset();
  }
  {
    SCOPED_TRACE("no org.bluez, then it starts");
    FakeBlueZ bluez({.startMock = false});
    ASSERT_TRUE(bluez.ok()) << bluez.error();
    start(bluez.address());
    ASSERT_TRUE(waitFor(CentralManagerState::kUnsupported));
    // No bus, no BlueZ and no adapter share the state kUnsupported, so it is the logged line that
    // tells which of them was met.
    EXPECT_EQ(central->loggedLines(),
              (std::vector<std::string>{
                  "farview: bluetooth: BlueZ is not running (no org.bluez on the system bus)"}));
    ASSERT_TRUE(bluez.startMock()) << bluez.error();
    // The mock starts without an adapter, so two things have to be noticed here: org.bluez taking
    // its name, and then the adapter appearing.
    bluez.addAdapter();
    EXPECT_TRUE(waitFor(CentralManagerState::kPoweredOn));
    central.reset();
  }
  {
    SCOPED_TRACE("no adapter, then one");
    FakeBlueZ bluez;
    ASSERT_TRUE(bluez.ok()) << bluez.error();
    start(bluez.address());
    ASSERT_TRUE(waitFor(CentralManagerState::kUnsupported));
    EXPECT_EQ(central->loggedLines(),
              (std::vector<std::string>{"farview: bluetooth: no Bluetooth adapter"}));
    bluez.addAdapter();
    EXPECT_TRUE(waitFor(CentralManagerState::kPoweredOn));
    central.reset();
  }
  {
    SCOPED_TRACE("powered off, then on, off and on");
    FakeBlueZ bluez;
    ASSERT_TRUE(bluez.ok()) << bluez.error();
    const std::string adapter = bluez.addAdapter();
    // Set before the start, so that off is what the manager finds at first; the later changes
    // reach it as signals.
    bluez.setProperties(adapter, "org.bluez.Adapter1", "{'Powered': <false>}");
    start(bluez.address());
    ASSERT_TRUE(waitFor(CentralManagerState::kPoweredOff));
    bluez.setProperties(adapter, "org.bluez.Adapter1", "{'Powered': <true>}");
    ASSERT_TRUE(waitFor(CentralManagerState::kPoweredOn));
    bluez.setProperties(adapter, "org.bluez.Adapter1", "{'Powered': <false>}");
    ASSERT_TRUE(waitFor(CentralManagerState::kPoweredOff));
    // The adapter was off twice, at the start and again after being on, yet the line is there
    // once: going back to a state already reported adds nothing to the log.
    EXPECT_EQ(central->loggedLines(),
              (std::vector<std::string>{"farview: bluetooth: the Bluetooth adapter is off"}));
    central.reset();
  }
  for (bool detail : {false, true}) {
    SCOPED_TRACE(detail ? "the bus refuses org.bluez, with details asked for"
                        : "the bus refuses org.bluez");
    // The setting belongs to the class and not to one manager. It is on before the start, so that
    // it covers the refusal, and is turned off again once the state has arrived.
    CentralManager::setLogsErrorDetail(detail);
    FakeBlueZ bluez({.denyBlueZ = true});
    ASSERT_TRUE(bluez.ok()) << bluez.error();
    start(bluez.address());
    ASSERT_TRUE(waitFor(CentralManagerState::kUnauthorized));
    CentralManager::setLogsErrorDetail(false);
    ASSERT_EQ(central->loggedLines().size(), 1u);
    const std::string& line = central->loggedLines()[0];
    const std::string cause =
        "farview: bluetooth: access to org.bluez denied by the system bus's policy";
    // With details the line is the cause, then ": ", then the bus's text, which names the refused
    // call. Without them it has to equal the cause exactly, so none of that text may appear.
    if (detail) {
      // The bus's own refusal, which quotes the rule that matched.
      EXPECT_EQ(line.rfind(cause + ": ", 0), 0u) << line;
      EXPECT_NE(line.find("GetManagedObjects"), std::string::npos) << line;
    } else {
      EXPECT_EQ(line, cause);
    }
    central.reset();
  }
}

TEST_F(BlueZTest, ValuesOfTheWrongTypeAreIgnored) {
  FakeBlueZ bluez;
  ASSERT_TRUE(bluez.ok()) << bluez.error();
  const std::string adapter = bluez.addAdapter();
  start(bluez.address());
  ASSERT_TRUE(waitFor(CentralManagerState::kPoweredOn));
  // The scan asks with the short form while the good device lists the 128-bit form, so a match
  // also depends on both being read as one UUID.
  central->scanForPeripheralsWithServices({BluetoothUUID::fromString("180F")});
  // A Powered that is no boolean changes nothing; a device whose UUIDs are no strings offers
  // nothing; a malformed InterfacesAdded is dropped.
  bluez.setProperties(adapter, "org.bluez.Adapter1", "{'Powered': <'off'>}");
  bluez.addObject("/org/bluez/hci0/dev_odd", "org.bluez.Device1",
                  "{'UUIDs': <[uint32 1]>, 'Adapter': <objectpath '/org/bluez/hci0'>, "
                  "'Address': <int32 7>, 'Connected': <'yes'>}");
  bluez.callMock("/", "org.freedesktop.DBus.Mock", "EmitSignal",
                 g_variant_new_parsed("('org.freedesktop.DBus.ObjectManager', 'InterfacesAdded', "
                                      "'s', [<'garbage'>])"));
  // Then a well-formed device shows the signals before were read and passed.
  bluez.addObject("/org/bluez/hci0/dev_good", "org.bluez.Device1",
                  "{'UUIDs': <['0000180f-0000-1000-8000-00805f9b34fb']>, "
                  "'Adapter': <objectpath '/org/bluez/hci0'>, 'Address': <'11:22'>}");
  ASSERT_TRUE(pumpContextUntil(context_, [&] { return !recorder->discovered.empty(); }));
  // Comparing the whole list shows that the odd device was not reported either before or after the
  // good one.
  EXPECT_EQ(recorder->discovered, (std::vector<std::string>{"11:22"}));
  EXPECT_EQ(central->state(), CentralManagerState::kPoweredOn);
  // Neither device counts as connected: the odd one's Connected is the string 'yes', which doesn't
  // read as true, and the good one has no such property.
  EXPECT_TRUE(central->retrieveConnectedPeripheralsWithServices({}).empty());
}

TEST_F(BlueZTest, AFailingConnectReportsItsErrorName) {
  FakeBlueZ bluez;
  ASSERT_TRUE(bluez.ok()) << bluez.error();
  bluez.addAdapter();
  const auto mouse = bluez.addMouse("hci0", "AA:BB:CC:DD:EE:03", false);
  // Replaces the mouse's Connect on the mock with Python code that raises a D-Bus error of this
  // name. The message, 'Page Timeout', is not part of what the recorder keeps.
  bluez.addMethod(mouse.device, "org.bluez.Device1", "Connect", "", "",
                  "raise dbus.exceptions.DBusException('Page Timeout', "
                  "name='org.bluez.Error.Failed')");
  start(bluez.address());
  ASSERT_TRUE(waitFor(CentralManagerState::kPoweredOn));
  // The mouse is added as not connected, so the scan is what supplies the peripheral object to
  // connect.
  central->scanForPeripheralsWithServices(
      {BluetoothUUID::fromString("2B080000-BDB5-F6EB-24AE-9D6AB282AB63")});
  ASSERT_TRUE(pumpContextUntil(context_, [&] { return !recorder->peripherals.empty(); }));
  central->connectPeripheral(recorder->peripherals[0]);
  ASSERT_TRUE(pumpContextUntil(context_, [&] { return !recorder->failures.empty(); }));
  EXPECT_EQ(recorder->failures, (std::vector<std::string>{"org.bluez.Error.Failed"}));
  // A failed attempt has to end as disconnected and not stay in a connecting state.
  EXPECT_EQ(recorder->peripherals[0]->state(), PeripheralState::kDisconnected);
}

// In upper case, unlike the form BlueZ writes. Where the text goes into a mock property it is
// therefore passed through BluetoothUUID::string(), which gives lower case.
constexpr char kVendorService[] = "2B080000-BDB5-F6EB-24AE-9D6AB282AB63";

// Gives the first object with the handle, or null, which the callers check. In these tests the
// handles are D-Bus object paths.
template <typename T>
std::shared_ptr<T> withHandle(const std::vector<std::shared_ptr<T>>& objects,
                              const std::string& handle) {
  for (const auto& object : objects) {
    if (object->handle() == handle) return object;
  }
  return nullptr;
}

// The mouse goes and comes back at the same path, connected: the peripheral is the same, its GATT
// objects are new, and those of the connection before do nothing (no call reaches BlueZ, nothing
// answers) and are never reused for the new ones.
TEST_F(BlueZTest, ObjectsOfAnEarlierConnectionDoNothing) {
  FakeBlueZ bluez;
  ASSERT_TRUE(bluez.ok()) << bluez.error();
  bluez.addAdapter();
  auto mouse = bluez.addMouse("hci0", "AA:BB:CC:DD:EE:04", true);
  start(bluez.address());
  ASSERT_TRUE(waitFor(CentralManagerState::kPoweredOn));
  // The mouse is connected before the manager starts, so it is found without a scan.
  auto found = central->retrieveConnectedPeripheralsWithServices(
      {BluetoothUUID::fromString(kVendorService)});
  ASSERT_EQ(found.size(), 1u);
  auto peripheral = found[0];
  auto answers = std::make_shared<PeripheralRecorder>();
  // Set before the connect and the discovery, so that no answer can come before there is a
  // delegate to record it.
  peripheral->setDelegate(answers);
  central->connectPeripheral(peripheral);
  ASSERT_TRUE(pumpContextUntil(context_, [&] { return recorder->connects == 1; }));

  // Discovers the XY report and its Report Reference, then reads it.
  auto setUp = [&](const FakeBlueZ::Mouse& m) -> std::shared_ptr<Descriptor> {
    // Starts the count afresh, so that the sizes 1, 2, 3 and 4 below stand for this run's
    // services, characteristics, descriptors and read.
    answers->answers.clear();
    peripheral->discoverServices({});
    // A timeout or a missing object gives null, which the caller asserts on: gtest's fatal
    // assertions can't be used in a function that returns a value.
    if (!pumpContextUntil(context_, [&] { return !answers->answers.empty(); })) return nullptr;
    auto service = withHandle(peripheral->services(), m.device + "/service0010");
    if (!service) return nullptr;
    peripheral->discoverCharacteristics({}, service);
    if (!pumpContextUntil(context_, [&] { return answers->answers.size() == 2; })) return nullptr;
    auto xy = withHandle(service->characteristics(), m.xyReport);
    if (!xy) return nullptr;
    peripheral->discoverDescriptorsForCharacteristic(xy);
    if (!pumpContextUntil(context_, [&] { return answers->answers.size() == 3; })) return nullptr;
    auto reference = withHandle(xy->descriptors(), m.xyReference);
    if (!reference) return nullptr;
    peripheral->readValueForDescriptor(reference);
    if (!pumpContextUntil(context_, [&] { return answers->answers.size() == 4; })) return nullptr;
    return reference;
  };
  auto before = setUp(mouse);
  ASSERT_TRUE(before);
  // Holding both old objects keeps their memory in use, so a new object can't get the same address
  // and the pointer comparisons at the end mean something.
  auto xyBefore = before->characteristic();
  ASSERT_TRUE(xyBefore);

  ASSERT_TRUE(bluez.removeMouse(mouse)) << bluez.error();
  mouse = bluez.addMouse("hci0", "AA:BB:CC:DD:EE:04", true);
  // The test doesn't ask for this second connect; it follows from the mouse's return.
  ASSERT_TRUE(pumpContextUntil(context_, [&] { return recorder->connects == 2; }));
  EXPECT_EQ(peripheral->state(), PeripheralState::kConnected);

  // Every operation on the objects before, then the same set-up on the new ones: D-Bus keeps the
  // order of the calls, so whatever the first had sent would be on the mock before the second's.
  peripheral->writeValue({0x30}, xyBefore, WriteType::kWithResponse);
  peripheral->setNotifyValue(true, xyBefore);
  peripheral->readValueForDescriptor(before);
  peripheral->discoverDescriptorsForCharacteristic(xyBefore);
  auto after = setUp(mouse);
  ASSERT_TRUE(after);
  EXPECT_NE(after, before);
  EXPECT_NE(after->characteristic(), xyBefore);
  // Exactly the four answers of the second set-up: an answer to one of the old objects during it
  // would be a fifth entry.
  EXPECT_EQ(answers->answers, (std::vector<std::string>{
                                  "services 1", "characteristics " + mouse.device + "/service0010",
                                  "descriptors " + mouse.xyReport, "read " + mouse.xyReference}));
  // The set-up calls no method on the characteristic itself, so a call here could come only from
  // the write or the notify on the old one.
  EXPECT_EQ(bluez.methodCalls(mouse.xyReport), std::vector<std::string>{});
  // The one call is the second set-up's read; a read sent for the old descriptor would make it
  // two.
  EXPECT_EQ(bluez.methodCalls(mouse.xyReference).size(), 1u);
}

// ServicesResolved comes before the GATT objects: the discovery answers with what there is, and
// again once the vendor service and its characteristics are there.
TEST_F(BlueZTest, ObjectsAfterServicesResolvedArePickedUp) {
  FakeBlueZ bluez;
  ASSERT_TRUE(bluez.ok()) << bluez.error();
  bluez.addAdapter();
  const std::string device = bluez.addDevice("hci0", "AA:BB:CC:DD:EE:05");
  // The device lists the vendor UUID although no GATT object exists yet, which lets it be
  // retrieved by that service before the service is there.
  bluez.setProperties(device, "org.bluez.Device1",
                      "{'Connected': <true>, 'ServicesResolved': <true>, 'UUIDs': <['" +
                          BluetoothUUID::fromString(kVendorService).string() + "']>}");
  start(bluez.address());
  ASSERT_TRUE(waitFor(CentralManagerState::kPoweredOn));
  auto found = central->retrieveConnectedPeripheralsWithServices(
      {BluetoothUUID::fromString(kVendorService)});
  ASSERT_EQ(found.size(), 1u);
  auto peripheral = found[0];
  auto answers = std::make_shared<PeripheralRecorder>();
  peripheral->setDelegate(answers);
  central->connectPeripheral(peripheral);
  ASSERT_TRUE(pumpContextUntil(context_, [&] { return recorder->connects == 1; }));
  peripheral->discoverServices({});
  ASSERT_TRUE(pumpContextUntil(context_, [&] { return !answers->answers.empty(); }));
  // Discovery doesn't hold back its answer until a service exists: with none in the tree it
  // reports zero.
  EXPECT_EQ(answers->answers, std::vector<std::string>{"services 0"});

  ASSERT_TRUE(bluez.addObject(device + "/service0010", "org.bluez.GattService1",
                              "{'UUID': <'" + BluetoothUUID::fromString(kVendorService).string() +
                                  "'>, 'Device': <objectpath '" + device + "'>}"));
  // discoverServices was called once, so this second answer is brought about by the new object's
  // signal.
  ASSERT_TRUE(pumpContextUntil(context_, [&] { return answers->answers.size() == 2; }));
  EXPECT_EQ(answers->answers[1], "services 1");
  ASSERT_EQ(peripheral->services().size(), 1u);
  EXPECT_TRUE(peripheral->services()[0]->uuid() == BluetoothUUID::fromString(kVendorService));
}

}  // namespace
}  // namespace hid

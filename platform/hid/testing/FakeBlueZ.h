// BlueZ on a private bus for tests: a dbus-daemon of its own with python3-dbusmock's bluez5
// template owning org.bluez on it. Adapters and devices come from the template; GATT objects are
// added as plain mock objects with the InterfacesAdded signal BlueZ would send. Calls are
// synchronous on a connection of the helper's own, so nobody needs to run a loop for them.
//
// A missing program fails: ok() is false and error() names the package to install. Both
// processes end with the object.
#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace hid::testing {

class FakeBlueZ {
 public:
  struct Options {
    bool startMock = true;   // false: the bus without org.bluez until startMock()
    bool denyBlueZ = false;  // the bus's policy refuses every call to org.bluez
  };
  FakeBlueZ() : FakeBlueZ(Options{}) {}
  explicit FakeBlueZ(Options options);
  ~FakeBlueZ();
  FakeBlueZ(const FakeBlueZ&) = delete;
  FakeBlueZ& operator=(const FakeBlueZ&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // The bus's address (for DBUS_SYSTEM_BUS_ADDRESS or the central's constructor).
  const std::string& address() const { return address_; }

  // Starts the mock and waits (10 s at most) until it owns org.bluez.
  bool startMock();
  // Ends the mock as a crash of BlueZ would: org.bluez loses its owner and every object goes
  // without a signal. startMock() again begins with no objects.
  void stopMock();

  // The template's adapter ("hci0" → "/org/bluez/hci0"), powered on.
  std::string addAdapter(const std::string& name = "hci0");
  // Removes the adapter alone, leaving its devices (as BlueZ may, whatever the order).
  bool removeAdapter(const std::string& name = "hci0");
  // An unconnected device offering no services; returns its path.
  std::string addDevice(const std::string& adapter, const std::string& address,
                        const std::string& alias = "mouse");
  // A device offering the vendor mouse service with its GATT objects (a Protocol Mode and two
  // Report characteristics with Report References 01 01 and 02 01), connected or not. The
  // characteristics offer AcquireNotify (a socket pair) besides StartNotify; replace it with
  // addMethod to refuse it. Not `announced`: the device's UUIDs stay empty (the service is known
  // only from its GATT objects) until the test sets them.
  struct Mouse {
    std::string device;
    std::string protocolMode;
    std::string buttonsReport;
    std::string xyReport;
    std::string buttonsReference;
    std::string xyReference;
  };
  Mouse addMouse(const std::string& adapter, const std::string& address, bool connected,
                 bool announced = true);
  // Removes the mouse's GATT objects, then the device, each with its InterfacesRemoved.
  bool removeMouse(const Mouse& mouse);
  // The device's UUIDs set to the vendor mouse service's.
  bool announceMouse(const Mouse& mouse);

  // UpdateProperties: sets them and sends PropertiesChanged. `properties` is an a{sv} in GVariant
  // text ("{'Connected': <true>}").
  bool setProperties(const std::string& path, const std::string& interface,
                     const std::string& properties);
  // A notification of `bytes` (GVariant text, "[byte 0x05, 0x00, 0x00]"): through the socket
  // AcquireNotify handed out while it is open, else as a Value change.
  bool notify(const std::string& characteristic, const std::string& bytes);
  // Hangs the notification socket up, as BlueZ does when the link goes.
  bool dropNotify(const std::string& characteristic);
  // Whether no notification socket is out (never acquired, dropped, or closed by the client).
  bool notifyReleased(const std::string& characteristic);
  // A mock object with its properties (a{sv} text) and the InterfacesAdded signal for it.
  bool addObject(const std::string& path, const std::string& interface,
                 const std::string& properties, const std::string& methods = "@a(ssss) []");
  bool removeObject(const std::string& path, const std::string& interface);
  // Replaces or adds a method whose body is Python (dbusmock's AddMethod).
  bool addMethod(const std::string& path, const std::string& interface, const std::string& name,
                 const std::string& in, const std::string& out, const std::string& code);
  // The method calls the object received (dbusmock's GetCalls), as "Name(args)" with the args in
  // GVariant text.
  std::vector<std::string> methodCalls(const std::string& path);
  void clearCalls(const std::string& path);
  // Any call on the bus; false (and error() set) when it fails.
  bool callMock(const std::string& path, const char* interface, const char* method,
                GVariant* parameters, GVariant** reply = nullptr);

 private:
  bool startDaemon(bool deny);
  void fail(const std::string& message);

  std::string error_;
  std::string address_;
  std::string configFile_;
  pid_t daemon_ = -1;
  pid_t mock_ = -1;
  GDBusConnection* connection_ = nullptr;
};

// Runs `context` until `done` or `seconds` pass; false on the deadline.
bool pumpContextUntil(GMainContext* context, const std::function<bool()>& done,
                      double seconds = 10);

}  // namespace hid::testing

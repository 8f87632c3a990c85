// The Bluetooth LE central on BlueZ, over a D-Bus connection of its own to the system bus (so that
// closing it ends every session BlueZ keeps for us: discovery, notifications).
//
// Every call is asynchronous and cancellable; replies and signals arrive through the GLib main
// context that is the thread default when the central is made (the program's main loop serves
// the default one). It never polls: the name owner, InterfacesAdded and the adapter's `Powered`
// wake it. A missing bus, service or adapter reads as unsupported, a refusal as unauthorized; each
// cause is written to stderr once, as one short line ("farview: bluetooth: ...").
#pragma once

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hid/BlueZObjects.h"
#include "hid/CentralManager.h"

namespace hid {

class BlueZPeripheral;

class BlueZCentralManager : public CentralManager,
                            public std::enable_shared_from_this<BlueZCentralManager> {
 public:
  // `address` is a D-Bus address; none: the system bus's (DBUS_SYSTEM_BUS_ADDRESS moves it).
  static std::shared_ptr<BlueZCentralManager> create(
      const std::weak_ptr<CentralManagerDelegate>& delegate,
      std::optional<std::string> address = std::nullopt);
  ~BlueZCentralManager() override;

  // CentralManager
  CentralManagerState state() const override { return state_; }
  std::vector<std::shared_ptr<Peripheral>> retrieveConnectedPeripheralsWithServices(
      const std::vector<BluetoothUUID>& services) override;
  void scanForPeripheralsWithServices(const std::vector<BluetoothUUID>& services) override;
  void stopScan() override;
  bool isScanning() const override { return scanning_; }
  void connectPeripheral(const std::shared_ptr<Peripheral>& peripheral) override;
  void cancelPeripheralConnection(const std::shared_ptr<Peripheral>& peripheral) override;
  void close() override;

  // Lines written to stderr so far (each cause once).
  const std::vector<std::string>& loggedLines() const { return logged_; }

 private:
  friend class BlueZPeripheral;
  struct Call;
  using Reply = std::function<void(BlueZCentralManager& self, GVariant* reply, GError* error)>;
  // The same with the descriptors the reply carries (null without any).
  using FdReply = std::function<void(BlueZCentralManager& self, GVariant* reply,
                                     GUnixFDList* fds, GError* error)>;

  BlueZCentralManager(const std::weak_ptr<CentralManagerDelegate>& delegate, std::string address);
  void begin();
  void connected(GDBusConnection* connection);
  void loadObjects();
  void objectsLoaded(GVariant* reply);
  void setState(CentralManagerState state);
  void updateState();
  // One line per cause; `detail` (the system's own text) only with logsErrorDetail().
  void log(const std::string& cause, const std::string& detail = {});
  void unavailable(GError* error, const char* what);

  // D-Bus plumbing.
  void call(const std::string& path, const char* interface, const char* method,
            GVariant* parameters, const GVariantType* replyType, Reply reply,
            GCancellable* cancellable = nullptr, int timeoutMs = -1);
  void callWithFds(const std::string& path, const char* interface, const char* method,
                   GVariant* parameters, const GVariantType* replyType, FdReply reply,
                   GCancellable* cancellable = nullptr, int timeoutMs = -1);
  unsigned subscribe(const char* sender, const char* interface, const char* member,
                     const char* path, const char* arg0,
                     void (BlueZCentralManager::*handler)(const std::string& path,
                                                          GVariant* parameters));
  void unsubscribe(unsigned id);
  // Runs `task` from the main context later (delegate calls never come from inside our callers).
  void later(std::function<void(BlueZCentralManager&)> task);
  void watchProperties(const std::string& path);
  void unwatchProperties(const std::string& path);

  // Signals.
  void onNameOwnerChanged(const std::string& path, GVariant* parameters);
  void onInterfacesAdded(const std::string& path, GVariant* parameters);
  void onInterfacesRemoved(const std::string& path, GVariant* parameters);
  void onPropertiesChanged(const std::string& path, GVariant* parameters);
  // While scanning: a device not followed otherwise (its services may show up late).
  void onScannedDeviceChanged(const std::string& path, GVariant* parameters);

  // Devices.
  std::shared_ptr<BlueZPeripheral> peripheralFor(const std::string& devicePath);
  bool offers(const std::string& devicePath, const std::vector<BluetoothUUID>& services) const;
  void reportDiscoveries();
  // Reads a device's properties again and acts on them as on a change: what was announced
  // before its watch began is not missed.
  void refreshDevice(const std::string& path);
  void deviceConnected(const std::shared_ptr<BlueZPeripheral>& peripheral);
  void deviceLost(const std::shared_ptr<BlueZPeripheral>& peripheral, bool removed);
  void startDiscovery();

  std::weak_ptr<CentralManagerDelegate> delegate_;
  std::string address_;
  GMainContext* context_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::vector<unsigned> subscriptions_;
  std::map<std::string, unsigned> propertyWatches_;  // by object path
  CentralManagerState state_ = CentralManagerState::kUnknown;
  BlueZObjects objects_;
  std::string adapter_;  // the adapter's path, empty without one
  bool serviceRunning_ = false;
  bool closed_ = false;
  bool scanning_ = false;
  unsigned scanWatch_ = 0;
  std::vector<BluetoothUUID> scanServices_;
  std::set<std::string> reported_;  // device paths reported as discovered
  std::map<std::string, std::shared_ptr<BlueZPeripheral>> peripherals_;  // by device path
  std::set<std::string> causes_;
  std::vector<std::string> logged_;
  uint64_t loadGeneration_ = 0;
};

}  // namespace hid

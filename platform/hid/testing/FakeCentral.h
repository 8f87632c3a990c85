// A scripted Bluetooth LE central for tests: peripherals with GATT trees built by the test, a
// state the test sets, connection attempts answered as the test chooses, and a log of every call
// made to it with the (virtual) clock time it came at. Answers go to the delegates from the main
// queue, as a real central's would; `deliver...` calls reach them at once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hid/CentralManager.h"

namespace hid::testing {

class FakeCentral;

class FakePeripheral : public Peripheral {
 public:
  FakePeripheral(std::string identifier, std::weak_ptr<FakeCentral> central)
      : Peripheral(std::move(identifier)), central_(std::move(central)) {}

  // The GATT tree the discovery calls reveal. Handles are "service N", "char N", "desc N".
  std::shared_ptr<Service> addService(const std::string& uuid);
  std::shared_ptr<Characteristic> addCharacteristic(const std::shared_ptr<Service>& service,
                                                    const std::string& uuid);
  std::shared_ptr<Descriptor> addDescriptor(const std::shared_ptr<Characteristic>& characteristic,
                                            const std::string& uuid, BluetoothBytes value);
  // The tree with new objects, as a reconnection gives (nothing discovered yet).
  void clearTree();

  void discoverServices(const std::vector<BluetoothUUID>& uuids) override;
  void discoverCharacteristics(const std::vector<BluetoothUUID>& uuids,
                               const std::shared_ptr<Service>& service) override;
  void discoverDescriptorsForCharacteristic(
      const std::shared_ptr<Characteristic>& characteristic) override;
  void readValueForDescriptor(const std::shared_ptr<Descriptor>& descriptor) override;
  void writeValue(const BluetoothBytes& value,
                  const std::shared_ptr<Characteristic>& characteristic, WriteType type) override;
  void setNotifyValue(bool enabled, const std::shared_ptr<Characteristic>& characteristic) override;

  // A notification of `value` on the characteristic, delivered now.
  void deliverValue(const std::shared_ptr<Characteristic>& characteristic, BluetoothBytes value);

 private:
  friend class FakeCentral;
  void log(const std::string& text);
  template <typename F>
  void later(F f);
  struct Tree {
    std::vector<std::shared_ptr<Service>> services;
    std::map<const Service*, std::vector<std::shared_ptr<Characteristic>>> characteristics;
    std::map<const Characteristic*, std::vector<std::shared_ptr<Descriptor>>> descriptors;
    std::map<const Descriptor*, BluetoothBytes> values;
  };
  Tree tree_;
  int nextHandle_ = 1;
  std::weak_ptr<FakeCentral> central_;
};

class FakeCentral : public CentralManager, public std::enable_shared_from_this<FakeCentral> {
 public:
  enum class ConnectAnswer { kPending, kSucceed, kFail };
  struct Call {
    double time;  // base::Clock::now() when made
    std::string text;
  };

  explicit FakeCentral(std::weak_ptr<CentralManagerDelegate> delegate)
      : delegate_(std::move(delegate)) {}

  // Installs a factory that makes one FakeCentral per `create` and keeps the last made; the
  // system's factory is back when the guard goes.
  class Install {
   public:
    Install();
    ~Install();
    Install(const Install&) = delete;
    Install& operator=(const Install&) = delete;
    // The central made last (null before).
    std::shared_ptr<FakeCentral> central() const { return *made_; }
    int created() const { return *count_; }

   private:
    std::shared_ptr<std::shared_ptr<FakeCentral>> made_ =
        std::make_shared<std::shared_ptr<FakeCentral>>();
    std::shared_ptr<int> count_ = std::make_shared<int>(0);
    Factory previous_;
  };

  std::shared_ptr<FakePeripheral> addPeripheral(const std::string& identifier);
  // The standard mouse: the vendor service with a Protocol Mode characteristic and two Report
  // characteristics, whose Report References are 01 01 (wheel and buttons) and 02 01 (XY).
  std::shared_ptr<FakePeripheral> addMouse(const std::string& identifier);
  void setSystemConnected(const std::shared_ptr<FakePeripheral>& peripheral, bool connected);
  void setConnectAnswer(ConnectAnswer answer) { connectAnswer_ = answer; }

  // Changes the state and tells the delegate now. Powered off disconnects every peripheral.
  void setState(CentralManagerState state);
  void deliverDiscovery(const std::shared_ptr<Peripheral>& peripheral);
  void deliverConnect(const std::shared_ptr<Peripheral>& peripheral);
  void deliverConnectFailure(const std::shared_ptr<Peripheral>& peripheral);
  void deliverDisconnect(const std::shared_ptr<Peripheral>& peripheral);

  // Calls made so far ("connect MOUSE", "write MOUSE char 2 30 command", "notify MOUSE char 3 on"),
  // and forgets them with take().
  const std::vector<Call>& calls() const { return calls_; }
  std::vector<std::string> callTexts() const;
  std::vector<std::string> take();
  bool closed() const { return closed_; }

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

 private:
  friend class FakePeripheral;
  void log(const std::string& text);

  std::weak_ptr<CentralManagerDelegate> delegate_;
  CentralManagerState state_ = CentralManagerState::kUnknown;
  ConnectAnswer connectAnswer_ = ConnectAnswer::kSucceed;
  std::vector<std::shared_ptr<FakePeripheral>> peripherals_;
  std::vector<std::string> systemConnected_;
  std::vector<Call> calls_;
  bool scanning_ = false;
  bool closed_ = false;
};

}  // namespace hid::testing

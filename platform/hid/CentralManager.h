// A Bluetooth LE central: finds peripherals offering given services, connects them and reports
// through its delegate on the main thread. `create` makes the system's (BlueZ over D-Bus); tests
// put a factory of their own in its place.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "hid/BluetoothUUID.h"
#include "hid/Peripheral.h"

namespace hid {

enum class CentralManagerState {
  kUnknown,       // not yet known (the system is being asked)
  kUnsupported,   // no Bluetooth service or adapter
  kUnauthorized,  // the system refuses us
  kPoweredOff,
  kPoweredOn,
};

class CentralManager;

class CentralManagerDelegate {
 public:
  virtual ~CentralManagerDelegate() = default;
  virtual void centralManagerDidUpdateState(CentralManager& central) = 0;
  virtual void didDiscoverPeripheral(CentralManager& /*central*/,
                                     const std::shared_ptr<Peripheral>& /*peripheral*/) {}
  virtual void didConnectPeripheral(CentralManager&, const std::shared_ptr<Peripheral>&) {}
  virtual void didFailToConnectPeripheral(CentralManager&, const std::shared_ptr<Peripheral>&,
                                          const OptionalError& /*error*/) {}
  virtual void didDisconnectPeripheral(CentralManager&, const std::shared_ptr<Peripheral>&,
                                       const OptionalError& /*error*/) {}
};

class CentralManager {
 public:
  using Factory = std::function<std::shared_ptr<CentralManager>(
      const std::weak_ptr<CentralManagerDelegate>& delegate)>;

  // The state is reported to the delegate once known.
  static std::shared_ptr<CentralManager> create(const std::weak_ptr<CentralManagerDelegate>& delegate);
  // Replaces what `create` makes (null: the system's again); returns the one before.
  static Factory setFactoryForTesting(Factory factory);
  // Whether the lines a central writes about the system carry the system's own error text (long;
  // for debugging). Off unless set; any thread.
  static void setLogsErrorDetail(bool on);
  static bool logsErrorDetail();

  virtual ~CentralManager() = default;
  virtual CentralManagerState state() const = 0;
  // Peripherals the system has connected that offer one of `services`.
  virtual std::vector<std::shared_ptr<Peripheral>> retrieveConnectedPeripheralsWithServices(
      const std::vector<BluetoothUUID>& services) = 0;
  // Reports each peripheral advertising one of `services` that is seen, once per peripheral.
  virtual void scanForPeripheralsWithServices(const std::vector<BluetoothUUID>& services) = 0;
  virtual void stopScan() = 0;
  virtual bool isScanning() const = 0;
  // A connection attempt; answered by didConnect or didFailToConnect. A peripheral already
  // connected by the system connects at once.
  virtual void connectPeripheral(const std::shared_ptr<Peripheral>& peripheral) = 0;
  // Abandons a pending attempt and stops following the peripheral's connection: it reads as
  // disconnected, and what was discovered or switched on over it ends (a connectPeripheral after
  // it makes a new connection). The system's own link stays (other users may share it).
  virtual void cancelPeripheralConnection(const std::shared_ptr<Peripheral>& peripheral) = 0;
  // Ends what the central started with the system. No delegate call comes after it.
  virtual void close() = 0;
};

}  // namespace hid

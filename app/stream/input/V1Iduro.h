// The Bluetooth LE mouse client: finds mice offering the vendor mouse service (those the system has
// connected, and by scanning), connects them, switches on their two input reports and turns the
// reports into X1KitMouseDelegate calls. It never sends anything to the stream itself.
//
// Main thread only; every central and peripheral callback arrives there.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/Timer.h"
#include "hid/CentralManager.h"
#include "stream/input/X1KitMouseDelegate.h"

namespace farview {

class V1Iduro : public hid::CentralManagerDelegate,
                public hid::PeripheralDelegate,
                public std::enable_shared_from_this<V1Iduro> {
 public:
  static hid::BluetoothUUID X1Service();
  static hid::BluetoothUUID characteristicProtocolMode();
  static hid::BluetoothUUID characteristicReport();
  static hid::BluetoothUUID descriptorReportReference();
  static constexpr unsigned wheelAndButtonsReport = 257;  // Report Reference 01 01
  static constexpr unsigned xyReport = 513;               // Report Reference 02 01
  static constexpr uint8_t kProtocolModeValue = 0x30;
  // Waits between failed connection attempts: doubling from the first to the last.
  static constexpr double kFirstRetryDelay = 1.0;
  static constexpr double kMaxRetryDelay = 30.0;
  // How long a connection may take to have both reports notifying; then it is given up as a
  // failed attempt and made again.
  static constexpr double kSetUpTimeout = 10.0;

  V1Iduro() = default;
  // Ends the central like stop(), without delegate calls.
  ~V1Iduro() override;
  V1Iduro(const V1Iduro&) = delete;
  V1Iduro& operator=(const V1Iduro&) = delete;

  std::shared_ptr<X1KitMouseDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<X1KitMouseDelegate> delegate) { delegate_ = std::move(delegate); }

  // Makes the central; the rest follows from its callbacks. Again after stop(): a fresh start.
  void start();
  // Lets go of held buttons, turns notifications off, stops the scan, abandons pending
  // connections and retries, and ends the central. Nothing reaches the delegate afterwards.
  void stop();
  bool isStarted() const { return central_ != nullptr; }
  // Sends mouseUp for every button a mouse holds and forgets them: a button still pressed goes
  // down again with the mouse's next report.
  void releaseHeldButtons();

  const std::shared_ptr<hid::CentralManager>& centralManager() const { return central_; }
  // The peripherals this client connects to.
  std::vector<std::shared_ptr<hid::Peripheral>>& mX1Array() { return mX1Array_; }
  std::vector<std::shared_ptr<hid::Peripheral>> x1Array() const { return mX1Array_; }

  // The low `totalBits` bits of `value` as a signed number; 0 for a count outside 1..16.
  static int16_t extendSignValue(uint32_t value, int totalBits);
  // The mask of `bit` when it is set in `byte`; 0 when clear or `bit` is 8 or more.
  static uint8_t bitState(uint8_t byte, unsigned bit);
  // The buttons byte last reported on a Report characteristic (0 when none).
  static unsigned buttonsState(const hid::Characteristic& characteristic);
  static void setButtonsState(hid::Characteristic& characteristic, unsigned state);

  // CentralManagerDelegate
  void centralManagerDidUpdateState(hid::CentralManager& central) override;
  void didDiscoverPeripheral(hid::CentralManager& central,
                             const std::shared_ptr<hid::Peripheral>& peripheral) override;
  void didConnectPeripheral(hid::CentralManager& central,
                            const std::shared_ptr<hid::Peripheral>& peripheral) override;
  void didFailToConnectPeripheral(hid::CentralManager& central,
                                  const std::shared_ptr<hid::Peripheral>& peripheral,
                                  const hid::OptionalError& error) override;
  void didDisconnectPeripheral(hid::CentralManager& central,
                               const std::shared_ptr<hid::Peripheral>& peripheral,
                               const hid::OptionalError& error) override;

  // PeripheralDelegate
  void didDiscoverServices(const std::shared_ptr<hid::Peripheral>& peripheral,
                           const hid::OptionalError& error) override;
  void didDiscoverCharacteristicsForService(const std::shared_ptr<hid::Peripheral>& peripheral,
                                            const std::shared_ptr<hid::Service>& service,
                                            const hid::OptionalError& error) override;
  void didDiscoverDescriptorsForCharacteristic(
      const std::shared_ptr<hid::Peripheral>& peripheral,
      const std::shared_ptr<hid::Characteristic>& characteristic,
      const hid::OptionalError& error) override;
  void didUpdateValueForDescriptor(const std::shared_ptr<hid::Peripheral>& peripheral,
                                   const std::shared_ptr<hid::Descriptor>& descriptor,
                                   const hid::OptionalError& error) override;
  void didUpdateValueForCharacteristic(const std::shared_ptr<hid::Peripheral>& peripheral,
                                       const std::shared_ptr<hid::Characteristic>& characteristic,
                                       const hid::OptionalError& error) override;
  void didUpdateNotificationStateForCharacteristic(
      const std::shared_ptr<hid::Peripheral>& peripheral,
      const std::shared_ptr<hid::Characteristic>& characteristic,
      const hid::OptionalError& error) override;

 private:
  struct Link {
    bool connected = false;
    int failures = 0;  // attempts failed since the last connection
    std::shared_ptr<base::Timer> retry;
    // Runs from the connection until both reports notify.
    std::shared_ptr<base::Timer> setUp;
    // Reports asked to notify on this connection (turned off again when the client stops).
    std::vector<std::shared_ptr<hid::Characteristic>> notifying;
    // The same by report reference.
    std::map<unsigned, std::shared_ptr<hid::Characteristic>> reports;
  };

  // Whether a callback comes from the central of the current run.
  bool isCurrent(const hid::CentralManager& central) const { return &central == central_.get(); }
  bool isTracked(const hid::Peripheral& peripheral) const;
  void track(const std::shared_ptr<hid::Peripheral>& peripheral);
  void connect(const std::shared_ptr<hid::Peripheral>& peripheral);
  void scheduleRetry(const std::shared_ptr<hid::Peripheral>& peripheral);
  // The connection's set-up did not end with both reports notifying: it is dropped and made
  // again after the wait of a failed attempt.
  void setUpFailed(const std::shared_ptr<hid::Peripheral>& peripheral);
  // The mouse is gone: its buttons come up, then the delegate hears it is disconnected.
  void lose(const std::shared_ptr<hid::Peripheral>& peripheral, bool notify);
  void releaseButtons(const hid::Peripheral& peripheral, bool notify);
  void forgetAll(bool notify);
  void decodeReport(const hid::Peripheral& peripheral, hid::Characteristic& characteristic);
  void sendMove(const std::string& identifier, const uint8_t* xy);

  std::weak_ptr<X1KitMouseDelegate> delegate_;
  std::shared_ptr<hid::CentralManager> central_;
  std::vector<std::shared_ptr<hid::Peripheral>> mX1Array_;
  std::map<std::string, Link> links_;  // by peripheral identifier
};

}  // namespace farview

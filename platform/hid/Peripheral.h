// A Bluetooth LE peripheral as a central sees it: its GATT services, characteristics and
// descriptors, and the operations on them. Each operation answers through the peripheral's
// delegate later, on the main thread; the objects carry the values last read or notified.
//
// The GATT objects belong to one connection: after a reconnection, or once the system has
// removed them, operations on them do nothing and nothing more is answered about them.
//
// Main thread only. The GATT objects are made by a central's backend; their setters are for it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Object.h"
#include "hid/BluetoothUUID.h"

namespace hid {

using BluetoothBytes = std::vector<uint8_t>;

// What a failed operation reports: the error's name ("org.bluez.Error.Failed") and its text.
struct BluetoothError {
  std::string name;
  std::string message;
};
using OptionalError = std::optional<BluetoothError>;

class Peripheral;
class Service;
class Characteristic;

class Descriptor : public base::Object {
 public:
  Descriptor(BluetoothUUID uuid, std::string handle, std::weak_ptr<Characteristic> characteristic)
      : uuid_(uuid), handle_(std::move(handle)), characteristic_(std::move(characteristic)) {}
  const BluetoothUUID& uuid() const { return uuid_; }
  // The backend's name for the object.
  const std::string& handle() const { return handle_; }
  std::shared_ptr<Characteristic> characteristic() const { return characteristic_.lock(); }
  // The value last read; none before.
  const std::optional<BluetoothBytes>& value() const { return value_; }
  void setValue(std::optional<BluetoothBytes> value) { value_ = std::move(value); }

 private:
  BluetoothUUID uuid_;
  std::string handle_;
  std::weak_ptr<Characteristic> characteristic_;
  std::optional<BluetoothBytes> value_;
};

class Characteristic : public base::Object {
 public:
  Characteristic(BluetoothUUID uuid, std::string handle, std::weak_ptr<Service> service)
      : uuid_(uuid), handle_(std::move(handle)), service_(std::move(service)) {}
  const BluetoothUUID& uuid() const { return uuid_; }
  const std::string& handle() const { return handle_; }
  std::shared_ptr<Service> service() const { return service_.lock(); }
  // The value last read or notified; none before.
  const std::optional<BluetoothBytes>& value() const { return value_; }
  void setValue(std::optional<BluetoothBytes> value) { value_ = std::move(value); }
  // The same, in the storage of the last value (a stream of notifications allocates nothing).
  void assignValue(const uint8_t* data, size_t size) {
    if (!value_) value_.emplace();
    value_->assign(data, data + size);
  }
  // Discovered descriptors.
  const std::vector<std::shared_ptr<Descriptor>>& descriptors() const { return descriptors_; }
  void setDescriptors(std::vector<std::shared_ptr<Descriptor>> d) { descriptors_ = std::move(d); }
  bool isNotifying() const { return notifying_; }
  void setNotifying(bool notifying) { notifying_ = notifying; }

 private:
  BluetoothUUID uuid_;
  std::string handle_;
  std::weak_ptr<Service> service_;
  std::optional<BluetoothBytes> value_;
  std::vector<std::shared_ptr<Descriptor>> descriptors_;
  bool notifying_ = false;
};

class Service : public base::Object {
 public:
  Service(BluetoothUUID uuid, std::string handle, std::weak_ptr<Peripheral> peripheral)
      : uuid_(uuid), handle_(std::move(handle)), peripheral_(std::move(peripheral)) {}
  const BluetoothUUID& uuid() const { return uuid_; }
  const std::string& handle() const { return handle_; }
  std::shared_ptr<Peripheral> peripheral() const { return peripheral_.lock(); }
  const std::vector<std::shared_ptr<Characteristic>>& characteristics() const {
    return characteristics_;
  }
  void setCharacteristics(std::vector<std::shared_ptr<Characteristic>> c) {
    characteristics_ = std::move(c);
  }

 private:
  BluetoothUUID uuid_;
  std::string handle_;
  std::weak_ptr<Peripheral> peripheral_;
  std::vector<std::shared_ptr<Characteristic>> characteristics_;
};

class PeripheralDelegate {
 public:
  virtual ~PeripheralDelegate() = default;
  virtual void didDiscoverServices(const std::shared_ptr<Peripheral>& /*peripheral*/,
                                   const OptionalError& /*error*/) {}
  virtual void didDiscoverCharacteristicsForService(const std::shared_ptr<Peripheral>&,
                                                    const std::shared_ptr<Service>&,
                                                    const OptionalError&) {}
  virtual void didDiscoverDescriptorsForCharacteristic(const std::shared_ptr<Peripheral>&,
                                                       const std::shared_ptr<Characteristic>&,
                                                       const OptionalError&) {}
  virtual void didUpdateValueForDescriptor(const std::shared_ptr<Peripheral>&,
                                           const std::shared_ptr<Descriptor>&,
                                           const OptionalError&) {}
  virtual void didUpdateValueForCharacteristic(const std::shared_ptr<Peripheral>&,
                                               const std::shared_ptr<Characteristic>&,
                                               const OptionalError&) {}
  virtual void didUpdateNotificationStateForCharacteristic(const std::shared_ptr<Peripheral>&,
                                                           const std::shared_ptr<Characteristic>&,
                                                           const OptionalError&) {}
};

enum class PeripheralState { kDisconnected, kConnecting, kConnected };
enum class WriteType { kWithResponse, kWithoutResponse };

class Peripheral : public base::Object, public std::enable_shared_from_this<Peripheral> {
 public:
  explicit Peripheral(std::string identifier) : identifier_(std::move(identifier)) {}
  ~Peripheral() override = default;

  // Stable for one device across connections.
  const std::string& identifier() const { return identifier_; }
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  PeripheralState state() const { return state_; }
  void setState(PeripheralState state) { state_ = state; }
  std::shared_ptr<PeripheralDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PeripheralDelegate> delegate) { delegate_ = std::move(delegate); }
  // Discovered services.
  const std::vector<std::shared_ptr<Service>>& services() const { return services_; }
  void setServices(std::vector<std::shared_ptr<Service>> services) {
    services_ = std::move(services);
  }

  // Empty `uuids`: every service (characteristic). A backend whose services can change while
  // connected (some show up after the first answer) answers again with the new set.
  virtual void discoverServices(const std::vector<BluetoothUUID>& uuids) = 0;
  virtual void discoverCharacteristics(const std::vector<BluetoothUUID>& uuids,
                                       const std::shared_ptr<Service>& service) = 0;
  virtual void discoverDescriptorsForCharacteristic(
      const std::shared_ptr<Characteristic>& characteristic) = 0;
  virtual void readValueForDescriptor(const std::shared_ptr<Descriptor>& descriptor) = 0;
  // Without response nothing answers.
  virtual void writeValue(const BluetoothBytes& value,
                          const std::shared_ptr<Characteristic>& characteristic,
                          WriteType type) = 0;
  virtual void setNotifyValue(bool enabled,
                              const std::shared_ptr<Characteristic>& characteristic) = 0;

 private:
  std::string identifier_;
  std::string name_;
  PeripheralState state_ = PeripheralState::kDisconnected;
  std::weak_ptr<PeripheralDelegate> delegate_;
  std::vector<std::shared_ptr<Service>> services_;
};

}  // namespace hid

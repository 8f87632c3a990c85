#include "hid/testing/FakeCentral.h"

#include <algorithm>
#include <cstdio>

#include "base/Clock.h"
#include "base/DispatchQueue.h"

namespace hid::testing {
namespace {

std::string hex(const BluetoothBytes& bytes) {
  std::string out;
  char byte[4];
  for (uint8_t b : bytes) {
    std::snprintf(byte, sizeof byte, "%02x", b);
    out += byte;
  }
  return out;
}

bool wanted(const std::vector<BluetoothUUID>& uuids, const BluetoothUUID& uuid) {
  return uuids.empty() || std::find(uuids.begin(), uuids.end(), uuid) != uuids.end();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// FakePeripheral

std::shared_ptr<Service> FakePeripheral::addService(const std::string& uuid) {
  auto service = std::make_shared<Service>(BluetoothUUID::fromString(uuid),
                                           "service " + std::to_string(nextHandle_++),
                                           std::static_pointer_cast<Peripheral>(shared_from_this()));
  tree_.services.push_back(service);
  return service;
}

std::shared_ptr<Characteristic> FakePeripheral::addCharacteristic(
    const std::shared_ptr<Service>& service, const std::string& uuid) {
  auto characteristic = std::make_shared<Characteristic>(
      BluetoothUUID::fromString(uuid), "char " + std::to_string(nextHandle_++), service);
  tree_.characteristics[service.get()].push_back(characteristic);
  return characteristic;
}

std::shared_ptr<Descriptor> FakePeripheral::addDescriptor(
    const std::shared_ptr<Characteristic>& characteristic, const std::string& uuid,
    BluetoothBytes value) {
  auto descriptor = std::make_shared<Descriptor>(
      BluetoothUUID::fromString(uuid), "desc " + std::to_string(nextHandle_++), characteristic);
  tree_.descriptors[characteristic.get()].push_back(descriptor);
  tree_.values[descriptor.get()] = std::move(value);
  return descriptor;
}

void FakePeripheral::clearTree() {
  tree_ = {};
  setServices({});
}

void FakePeripheral::log(const std::string& text) {
  if (auto central = central_.lock()) central->log(text + " " + identifier());
}

template <typename F>
void FakePeripheral::later(F f) {
  std::weak_ptr<FakePeripheral> weak =
      std::static_pointer_cast<FakePeripheral>(shared_from_this());
  base::DispatchQueue::main().async([weak, f] {
    auto self = weak.lock();
    if (!self) return;
    if (auto delegate = self->delegate()) f(*self, *delegate);
  });
}

void FakePeripheral::discoverServices(const std::vector<BluetoothUUID>& uuids) {
  log("discoverServices");
  std::vector<std::shared_ptr<Service>> found;
  for (const auto& service : tree_.services) {
    if (wanted(uuids, service->uuid())) found.push_back(service);
  }
  later([found](FakePeripheral& self, PeripheralDelegate& delegate) {
    self.setServices(found);
    delegate.didDiscoverServices(self.shared_from_this(), std::nullopt);
  });
}

void FakePeripheral::discoverCharacteristics(const std::vector<BluetoothUUID>& uuids,
                                             const std::shared_ptr<Service>& service) {
  log("discoverCharacteristics " + service->handle());
  std::vector<std::shared_ptr<Characteristic>> found;
  for (const auto& c : tree_.characteristics[service.get()]) {
    if (wanted(uuids, c->uuid())) found.push_back(c);
  }
  later([found, service](FakePeripheral& self, PeripheralDelegate& delegate) {
    service->setCharacteristics(found);
    delegate.didDiscoverCharacteristicsForService(self.shared_from_this(), service, std::nullopt);
  });
}

void FakePeripheral::discoverDescriptorsForCharacteristic(
    const std::shared_ptr<Characteristic>& characteristic) {
  log("discoverDescriptors " + characteristic->handle());
  auto found = tree_.descriptors[characteristic.get()];
  later([found, characteristic](FakePeripheral& self, PeripheralDelegate& delegate) {
    characteristic->setDescriptors(found);
    delegate.didDiscoverDescriptorsForCharacteristic(self.shared_from_this(), characteristic,
                                                     std::nullopt);
  });
}

void FakePeripheral::readValueForDescriptor(const std::shared_ptr<Descriptor>& descriptor) {
  log("read " + descriptor->handle());
  BluetoothBytes value = tree_.values[descriptor.get()];
  later([value, descriptor](FakePeripheral& self, PeripheralDelegate& delegate) {
    descriptor->setValue(value);
    delegate.didUpdateValueForDescriptor(self.shared_from_this(), descriptor, std::nullopt);
  });
}

void FakePeripheral::writeValue(const BluetoothBytes& value,
                                const std::shared_ptr<Characteristic>& characteristic,
                                WriteType type) {
  log("write " + characteristic->handle() + " " + hex(value) +
      (type == WriteType::kWithoutResponse ? " command" : " request"));
}

void FakePeripheral::setNotifyValue(bool enabled,
                                    const std::shared_ptr<Characteristic>& characteristic) {
  log("notify " + characteristic->handle() + (enabled ? " on" : " off"));
  characteristic->setNotifying(enabled);
  later([characteristic](FakePeripheral& self, PeripheralDelegate& delegate) {
    delegate.didUpdateNotificationStateForCharacteristic(self.shared_from_this(), characteristic,
                                                         std::nullopt);
  });
}

void FakePeripheral::deliverValue(const std::shared_ptr<Characteristic>& characteristic,
                                  BluetoothBytes value) {
  characteristic->setValue(std::move(value));
  if (auto delegate = this->delegate()) {
    delegate->didUpdateValueForCharacteristic(shared_from_this(), characteristic, std::nullopt);
  }
}

// ---------------------------------------------------------------------------------------------
// FakeCentral

FakeCentral::Install::Install() {
  previous_ = CentralManager::setFactoryForTesting(
      [made = made_, count = count_](const std::weak_ptr<CentralManagerDelegate>& delegate) {
        auto central = std::make_shared<FakeCentral>(delegate);
        *made = central;
        ++*count;
        return central;
      });
}

FakeCentral::Install::~Install() { CentralManager::setFactoryForTesting(previous_); }

std::shared_ptr<FakePeripheral> FakeCentral::addPeripheral(const std::string& identifier) {
  auto peripheral = std::make_shared<FakePeripheral>(identifier, weak_from_this());
  peripherals_.push_back(peripheral);
  return peripheral;
}

std::shared_ptr<FakePeripheral> FakeCentral::addMouse(const std::string& identifier) {
  auto mouse = addPeripheral(identifier);
  auto service = mouse->addService("2B080000-BDB5-F6EB-24AE-9D6AB282AB63");
  mouse->addCharacteristic(service, "2A4E");
  auto buttons = mouse->addCharacteristic(service, "2A4D");
  mouse->addDescriptor(buttons, "2908", {0x01, 0x01});
  auto xy = mouse->addCharacteristic(service, "2A4D");
  mouse->addDescriptor(xy, "2908", {0x02, 0x01});
  return mouse;
}

void FakeCentral::setSystemConnected(const std::shared_ptr<FakePeripheral>& peripheral,
                                     bool connected) {
  std::erase(systemConnected_, peripheral->identifier());
  if (connected) systemConnected_.push_back(peripheral->identifier());
}

void FakeCentral::log(const std::string& text) { calls_.push_back({base::Clock::now(), text}); }

std::vector<std::string> FakeCentral::callTexts() const {
  std::vector<std::string> out;
  for (const auto& call : calls_) out.push_back(call.text);
  return out;
}

std::vector<std::string> FakeCentral::take() {
  auto out = callTexts();
  calls_.clear();
  return out;
}

void FakeCentral::setState(CentralManagerState state) {
  state_ = state;
  if (state != CentralManagerState::kPoweredOn) {
    scanning_ = false;
    for (const auto& p : peripherals_) p->setState(PeripheralState::kDisconnected);
  }
  if (auto delegate = delegate_.lock()) delegate->centralManagerDidUpdateState(*this);
}

void FakeCentral::deliverDiscovery(const std::shared_ptr<Peripheral>& peripheral) {
  if (auto delegate = delegate_.lock()) delegate->didDiscoverPeripheral(*this, peripheral);
}

void FakeCentral::deliverConnect(const std::shared_ptr<Peripheral>& peripheral) {
  peripheral->setState(PeripheralState::kConnected);
  if (auto delegate = delegate_.lock()) delegate->didConnectPeripheral(*this, peripheral);
}

void FakeCentral::deliverConnectFailure(const std::shared_ptr<Peripheral>& peripheral) {
  peripheral->setState(PeripheralState::kDisconnected);
  if (auto delegate = delegate_.lock()) {
    delegate->didFailToConnectPeripheral(
        *this, peripheral, BluetoothError{"org.bluez.Error.Failed", "Page Timeout"});
  }
}

void FakeCentral::deliverDisconnect(const std::shared_ptr<Peripheral>& peripheral) {
  peripheral->setState(PeripheralState::kDisconnected);
  if (auto delegate = delegate_.lock()) {
    delegate->didDisconnectPeripheral(*this, peripheral, std::nullopt);
  }
}

std::vector<std::shared_ptr<Peripheral>> FakeCentral::retrieveConnectedPeripheralsWithServices(
    const std::vector<BluetoothUUID>& services) {
  log("retrieveConnected");
  std::vector<std::shared_ptr<Peripheral>> out;
  for (const auto& p : peripherals_) {
    if (std::find(systemConnected_.begin(), systemConnected_.end(), p->identifier()) ==
        systemConnected_.end()) {
      continue;
    }
    const bool offers = std::any_of(p->tree_.services.begin(), p->tree_.services.end(),
                                    [&](const auto& s) { return wanted(services, s->uuid()); });
    if (offers) out.push_back(p);
  }
  return out;
}

void FakeCentral::scanForPeripheralsWithServices(const std::vector<BluetoothUUID>& services) {
  log("scan" + std::string(services.empty() ? "" : " " + services.front().string()));
  scanning_ = true;
}

void FakeCentral::stopScan() {
  log("stopScan");
  scanning_ = false;
}

void FakeCentral::connectPeripheral(const std::shared_ptr<Peripheral>& peripheral) {
  log("connect " + peripheral->identifier());
  peripheral->setState(PeripheralState::kConnecting);
  if (connectAnswer_ == ConnectAnswer::kPending) return;
  std::weak_ptr<FakeCentral> weak = weak_from_this();
  const bool succeed = connectAnswer_ == ConnectAnswer::kSucceed;
  base::DispatchQueue::main().async([weak, peripheral, succeed] {
    auto self = weak.lock();
    if (!self || peripheral->state() != PeripheralState::kConnecting) return;
    if (succeed) {
      self->deliverConnect(peripheral);
    } else {
      self->deliverConnectFailure(peripheral);
    }
  });
}

void FakeCentral::cancelPeripheralConnection(const std::shared_ptr<Peripheral>& peripheral) {
  log("cancel " + peripheral->identifier());
  peripheral->setState(PeripheralState::kDisconnected);
}

void FakeCentral::close() {
  log("close");
  closed_ = true;
}

}  // namespace hid::testing

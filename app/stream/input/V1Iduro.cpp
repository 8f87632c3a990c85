/*
 * Takes Bluetooth LE mice from discovery to decoded events. Powering on or a scan hit leads to
 * track() and connect(); a connection then goes through services, characteristics, descriptors and
 * two notifications, with callbacks asking for the next step, and reports end in decodeReport(),
 * which calls the delegate. mX1Array_ says which peripherals count, links_ holds their timers,
 * failures and reports, and the last buttons byte sits on the characteristic itself. isCurrent()
 * and isTracked() turn away callbacks from an earlier run or a forgotten mouse. The object must be
 * owned by a shared_ptr before start(), because callbacks and timers reach it through
 * weak_from_this().
 */
#include "stream/input/V1Iduro.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace farview {
namespace {

// Where a characteristic's last buttons byte is kept.
const char kButtonsStateKey = 0;

}  // namespace

// Parsed on the first call and kept. The same UUID filters the connected list and the scan, and
// later picks the service out of those discovered.
hid::BluetoothUUID V1Iduro::X1Service() {
  static const auto uuid = hid::BluetoothUUID::fromString("2B080000-BDB5-F6EB-24AE-9D6AB282AB63");
  return uuid;
}

hid::BluetoothUUID V1Iduro::characteristicProtocolMode() {
  static const auto uuid = hid::BluetoothUUID::fromString("2A4E");
  return uuid;
}

hid::BluetoothUUID V1Iduro::characteristicReport() {
  static const auto uuid = hid::BluetoothUUID::fromString("2A4D");
  return uuid;
}

hid::BluetoothUUID V1Iduro::descriptorReportReference() {
  static const auto uuid = hid::BluetoothUUID::fromString("2908");
  return uuid;
}

// Moves the field's sign bit up to bit 15, then shifts back so that the sign fills the upper bits.
// Bits above the field fall off in the uint16_t cast. With 12 bits, 0xFFF becomes 0xFFF0, which is
// -16, and -16 >> 4 gives -1.
int16_t V1Iduro::extendSignValue(uint32_t value, int totalBits) {
  if (totalBits < 1 || totalBits > 16) return 0;
  const int shift = 16 - totalBits;
  const auto shifted = static_cast<int16_t>(static_cast<uint16_t>(value << shift));
  return static_cast<int16_t>(shifted >> shift);
}

// The result is a mask, not 0 or 1: bit 2 of 0x05 gives 4, so callers compare it with zero.
uint8_t V1Iduro::bitState(uint8_t byte, unsigned bit) {
  if (bit >= 8) return 0;
  return static_cast<uint8_t>(byte & (1u << bit));
}

// Looked up by the address of kButtonsStateKey, not by its value. With nothing stored no button
// counts as held, so set button bits in the first report become presses.
unsigned V1Iduro::buttonsState(const hid::Characteristic& characteristic) {
  auto state = characteristic.associatedValue<unsigned>(&kButtonsStateKey);
  return state ? *state : 0;
}

void V1Iduro::setButtonsState(hid::Characteristic& characteristic, unsigned state) {
  characteristic.setAssociatedValue(&kButtonsStateKey, std::make_shared<unsigned>(state));
}

// Dropping the delegate first lets stop() clear the held buttons without sending any mouseUp.
V1Iduro::~V1Iduro() {
  delegate_.reset();
  stop();
}

// ---------------------------------------------------------------------------------------------
// Starting and stopping

void V1Iduro::start() {
  if (central_) return;
  // A callback made while create() is still running would find central_ null and be dropped by
  // isCurrent().
  central_ = hid::CentralManager::create(weak_from_this());
}

void V1Iduro::stop() {
  if (!central_) return;
  // Has to come before the list is emptied: held buttons are found through the tracked
  // peripherals.
  releaseHeldButtons();
  // Taken first, so that nothing the calls below set off reaches this object.
  auto central = std::move(central_);
  auto peripherals = std::exchange(mX1Array_, {});
  auto links = std::exchange(links_, {});
  for (const auto& peripheral : peripherals) {
    for (const auto& c : links[peripheral->identifier()].notifying) {
      peripheral->setNotifyValue(false, c);
    }
  }
  if (central->isScanning()) central->stopScan();
  for (const auto& peripheral : peripherals) {
    peripheral->setDelegate({});
    central->cancelPeripheralConnection(peripheral);
  }
  for (auto& [identifier, link] : links) {
    if (link.retry) link.retry->invalidate();
    if (link.setUp) link.setUp->invalidate();
  }
  central->close();
}

void V1Iduro::releaseHeldButtons() {
  for (const auto& peripheral : mX1Array_) releaseButtons(*peripheral, true);
}

// ---------------------------------------------------------------------------------------------
// The central

void V1Iduro::centralManagerDidUpdateState(hid::CentralManager& central) {
  if (!isCurrent(central)) return;
  switch (central.state()) {
    case hid::CentralManagerState::kPoweredOn: {
      for (const auto& peripheral : central.retrieveConnectedPeripheralsWithServices({X1Service()})) {
        // A second track() would list the mouse twice and wipe its link record, running timers and
        // failure count included.
        if (isTracked(*peripheral)) continue;
        track(peripheral);
        connect(peripheral);
      }
      // Also when nothing is connected yet: a mouse that is not connected is found this way.
      central.scanForPeripheralsWithServices({X1Service()});
      break;
    }
    default:
      // Off, or BlueZ or the adapter gone: what comes back later is new to the system, so the
      // list starts afresh and powering on finds the mice again.
      forgetAll(true);
      break;
  }
}

void V1Iduro::didDiscoverPeripheral(hid::CentralManager& central,
                                    const std::shared_ptr<hid::Peripheral>& peripheral) {
  if (!isCurrent(central) || isTracked(*peripheral)) return;
  track(peripheral);
  connect(peripheral);
}

void V1Iduro::didConnectPeripheral(hid::CentralManager& central,
                                   const std::shared_ptr<hid::Peripheral>& peripheral) {
  if (!isCurrent(central) || !isTracked(*peripheral)) return;
  Link& link = links_[peripheral->identifier()];
  // The failure count is left as it is: connecting alone is no success, and only both reports
  // notifying sets it to 0. A mouse that connects but never gets that far keeps waiting longer
  // between attempts.
  link.connected = true;
  if (link.retry) link.retry->invalidate();
  link.retry.reset();
  if (link.setUp) link.setUp->invalidate();
  // The client holds this timer through its link, so a strong capture could keep the client alive
  // through its own timer.
  std::weak_ptr<V1Iduro> weak = weak_from_this();
  std::weak_ptr<hid::Peripheral> weakPeripheral = peripheral;
  link.setUp =
      base::Timer::scheduledTimer(kSetUpTimeout, false, [weak, weakPeripheral](base::Timer&) {
        auto self = weak.lock();
        auto peripheral = weakPeripheral.lock();
        if (self && peripheral && self->isTracked(*peripheral)) self->setUpFailed(peripheral);
      });
  if (auto delegate = delegate_.lock()) {
    delegate->connectedStateDidChangeWithIdentifier(peripheral->identifier(), true);
  }
  // The delegate may have stopped this client.
  if (isCurrent(central) && isTracked(*peripheral)) peripheral->discoverServices({});
}

void V1Iduro::didFailToConnectPeripheral(hid::CentralManager& central,
                                         const std::shared_ptr<hid::Peripheral>& peripheral,
                                         const hid::OptionalError&) {
  if (!isCurrent(central) || !isTracked(*peripheral)) return;
  ++links_[peripheral->identifier()].failures;
  scheduleRetry(peripheral);
}

void V1Iduro::didDisconnectPeripheral(hid::CentralManager& central,
                                      const std::shared_ptr<hid::Peripheral>& peripheral,
                                      const hid::OptionalError&) {
  if (!isCurrent(central) || !isTracked(*peripheral)) return;
  // The old connection's reports and timers must be cleared before the new connection fills them
  // again.
  lose(peripheral, true);
  // Back at once; only failed attempts wait.
  if (isCurrent(central) && isTracked(*peripheral)) connect(peripheral);
}

bool V1Iduro::isTracked(const hid::Peripheral& peripheral) const {
  return std::any_of(mX1Array_.begin(), mX1Array_.end(),
                     [&](const auto& p) { return p->identifier() == peripheral.identifier(); });
}

// Only for peripherals not yet on the list, since it starts an empty link record. It comes before
// connect() so that the delegate is in place when discovery begins.
void V1Iduro::track(const std::shared_ptr<hid::Peripheral>& peripheral) {
  peripheral->setDelegate(weak_from_this());
  mX1Array_.push_back(peripheral);
  links_[peripheral->identifier()] = {};
}

void V1Iduro::connect(const std::shared_ptr<hid::Peripheral>& peripheral) {
  // Outside powered-on the request is dropped, not queued.
  if (!central_ || central_->state() != hid::CentralManagerState::kPoweredOn) return;
  central_->connectPeripheral(peripheral);
}

// Callers count the failure first, so failures is at least 1 here. The waits run 1, 2, 4, 8 and 16
// seconds; the sixth failure would give 32 and is held at 30. Capping the count at 16 keeps the
// power of two small however long a mouse stays away.
void V1Iduro::scheduleRetry(const std::shared_ptr<hid::Peripheral>& peripheral) {
  if (!central_ || central_->state() != hid::CentralManagerState::kPoweredOn) return;
  Link& link = links_[peripheral->identifier()];
  // A connection that fails at once (the mouse is away) is not tried again in a tight loop.
  const double delay =
      std::min(kMaxRetryDelay, kFirstRetryDelay * std::ldexp(1.0, std::min(link.failures, 16) - 1));
  if (link.retry) link.retry->invalidate();
  std::weak_ptr<V1Iduro> weak = weak_from_this();
  std::weak_ptr<hid::Peripheral> weakPeripheral = peripheral;
  link.retry = base::Timer::scheduledTimer(delay, false, [weak, weakPeripheral](base::Timer&) {
    auto self = weak.lock();
    auto peripheral = weakPeripheral.lock();
    if (!self || !peripheral || !self->isTracked(*peripheral)) return;
    // Cleared before connect(), so that a retry scheduled from within that call would not be wiped
    // out.
    self->links_[peripheral->identifier()].retry.reset();
    self->connect(peripheral);
  });
}

// Reached from the set-up timer and from a failed notification. lose() clears the connected flag,
// so one connection counts as one failure even when both reports fail.
void V1Iduro::setUpFailed(const std::shared_ptr<hid::Peripheral>& peripheral) {
  if (!central_ || !links_[peripheral->identifier()].connected) return;
  // Kept to compare with after the delegate call: a stop leaves central_ null, and a stop followed
  // by a start leaves a different central.
  auto central = central_;
  lose(peripheral, true);
  // The delegate may have stopped this client.
  if (central != central_ || !isTracked(*peripheral)) return;
  ++links_[peripheral->identifier()].failures;
  central_->cancelPeripheralConnection(peripheral);
  // Must follow lose(), which cancels any retry timer, and the increment, which sets the wait.
  scheduleRetry(peripheral);
}

// Ends the connection but keeps the peripheral tracked and its failure count intact, so the caller
// can connect again or schedule a retry. The link is already cleared when the delegate hears of
// the disconnection.
void V1Iduro::lose(const std::shared_ptr<hid::Peripheral>& peripheral, bool notify) {
  releaseButtons(*peripheral, notify);
  Link& link = links_[peripheral->identifier()];
  link.connected = false;
  link.notifying.clear();
  link.reports.clear();
  if (link.retry) link.retry->invalidate();
  link.retry.reset();
  if (link.setUp) link.setUp->invalidate();
  link.setUp.reset();
  if (!notify) return;
  if (auto delegate = delegate_.lock()) {
    delegate->connectedStateDidChangeWithIdentifier(peripheral->identifier(), false);
  }
}

// Walks all characteristics, since the buttons byte is stored on whichever one reported it. A held
// byte of 0x05 sends mouseUp for buttons 0 and 2. Without notify the state is only cleared.
void V1Iduro::releaseButtons(const hid::Peripheral& peripheral, bool notify) {
  for (const auto& service : peripheral.services()) {
    for (const auto& c : service->characteristics()) {
      const unsigned held = buttonsState(*c);
      if (held == 0) continue;
      // Cleared before the delegate calls, so a release started from within one of them does not
      // send the same mouseUp again.
      setButtonsState(*c, 0);
      if (!notify) continue;
      for (unsigned button = 0; button < 3; ++button) {
        if (!bitState(static_cast<uint8_t>(held), button)) continue;
        if (auto delegate = delegate_.lock()) {
          delegate->mouseUpWithIdentifier(peripheral.identifier(), button);
        }
      }
    }
  }
}

// Unlike lose(), this also drops the peripherals from the list. The list and links are moved out
// first, so the mice are already untracked while the delegate is being called.
void V1Iduro::forgetAll(bool notify) {
  auto peripherals = std::exchange(mX1Array_, {});
  auto links = std::exchange(links_, {});
  for (const auto& peripheral : peripherals) {
    peripheral->setDelegate({});
    if (central_) central_->cancelPeripheralConnection(peripheral);
    releaseButtons(*peripheral, notify);
    Link& link = links[peripheral->identifier()];
    if (link.retry) link.retry->invalidate();
    if (link.setUp) link.setUp->invalidate();
    // A mouse still waiting for its connection was never announced as connected, so it goes
    // without a call.
    if (notify && link.connected) {
      if (auto delegate = delegate_.lock()) {
        delegate->connectedStateDidChangeWithIdentifier(peripheral->identifier(), false);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Discovery

void V1Iduro::didDiscoverServices(const std::shared_ptr<hid::Peripheral>& peripheral,
                                  const hid::OptionalError&) {
  if (!isTracked(*peripheral)) return;
  for (const auto& service : peripheral->services()) {
    if (service->uuid() == X1Service()) peripheral->discoverCharacteristics({}, service);
  }
}

void V1Iduro::didDiscoverCharacteristicsForService(
    const std::shared_ptr<hid::Peripheral>& peripheral,
    const std::shared_ptr<hid::Service>& service, const hid::OptionalError&) {
  if (!isTracked(*peripheral)) return;
  for (const auto& c : service->characteristics()) {
    // Both input reports share one characteristic UUID and differ only in their Report Reference,
    // so the descriptors must be read before either can be told apart and switched on.
    if (c->uuid() == characteristicProtocolMode()) {
      peripheral->writeValue({kProtocolModeValue}, c, hid::WriteType::kWithoutResponse);
    } else if (c->uuid() == characteristicReport()) {
      peripheral->discoverDescriptorsForCharacteristic(c);
    }
  }
}

void V1Iduro::didDiscoverDescriptorsForCharacteristic(
    const std::shared_ptr<hid::Peripheral>& peripheral,
    const std::shared_ptr<hid::Characteristic>& characteristic, const hid::OptionalError&) {
  if (!isTracked(*peripheral)) return;
  // Reads every descriptor; the Report Reference is picked out when the values arrive.
  for (const auto& d : characteristic->descriptors()) peripheral->readValueForDescriptor(d);
}

namespace {

// A Report Reference's value as report id * 256 + type; 0 unless exactly two bytes.
unsigned reportReference(const hid::Descriptor& descriptor) {
  // Bytes 01 01 give 1 * 256 + 1 = 257, wheelAndButtonsReport; bytes 02 01 give 513, xyReport. A
  // missing value gives 0, which matches neither.
  const auto& value = descriptor.value();
  if (!value || value->size() != 2) return 0;
  return (*value)[0] * 256u + (*value)[1];
}

}  // namespace

void V1Iduro::didUpdateValueForDescriptor(const std::shared_ptr<hid::Peripheral>& peripheral,
                                          const std::shared_ptr<hid::Descriptor>& descriptor,
                                          const hid::OptionalError&) {
  if (!isTracked(*peripheral)) return;
  auto characteristic = descriptor->characteristic();
  if (!characteristic || !(descriptor->uuid() == descriptorReportReference())) return;
  const unsigned reference = reportReference(*descriptor);
  if (reference == xyReport || reference == wheelAndButtonsReport) {
    Link& link = links_[peripheral->identifier()];
    // The characteristic is recorded before notifications are requested, because the notification
    // callback ignores those not in this list. The check keeps a descriptor that is read twice
    // from adding a second entry.
    if (std::find(link.notifying.begin(), link.notifying.end(), characteristic) ==
        link.notifying.end()) {
      link.notifying.push_back(characteristic);
    }
    link.reports[reference] = characteristic;
    peripheral->setNotifyValue(true, characteristic);
  }
}

void V1Iduro::didUpdateNotificationStateForCharacteristic(
    const std::shared_ptr<hid::Peripheral>& peripheral,
    const std::shared_ptr<hid::Characteristic>& characteristic, const hid::OptionalError& error) {
  if (!isTracked(*peripheral)) return;
  Link& link = links_[peripheral->identifier()];
  if (!link.connected || std::find(link.notifying.begin(), link.notifying.end(), characteristic) ==
                             link.notifying.end()) {
    return;
  }
  // Applies for as long as the connection lasts, so an error after set-up has finished also drops
  // the connection and counts as a failure.
  if (error) {
    setUpFailed(peripheral);
    return;
  }
  // Only the two known references are ever stored in reports, so a size of 2 means both were
  // found. One report notifying alone leaves the set-up timer running.
  const bool ready = link.reports.size() == 2 &&
                     std::all_of(link.reports.begin(), link.reports.end(),
                                 [](const auto& report) { return report.second->isNotifying(); });
  if (ready && link.setUp) {
    link.setUp->invalidate();
    link.setUp.reset();
    link.failures = 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Reports

void V1Iduro::didUpdateValueForCharacteristic(
    const std::shared_ptr<hid::Peripheral>& peripheral,
    const std::shared_ptr<hid::Characteristic>& characteristic, const hid::OptionalError&) {
  if (!isTracked(*peripheral) || !(characteristic->uuid() == characteristicReport())) return;
  decodeReport(*peripheral, *characteristic);
}

// Needs three readable bytes holding two packed 12-bit values: x is byte 0 plus the low half of
// byte 1, y is the high half of byte 1 plus byte 2. Bytes FF 0F 00 give x = 0xFFF, or -1, and y =
// 0; bytes 05 F0 FF give x = 5 and y = -1.
void V1Iduro::sendMove(const std::string& identifier, const uint8_t* xy) {
  const int16_t x = extendSignValue(xy[0] | (xy[1] & 0x0Fu) << 8, 12);
  const int16_t y = extendSignValue((xy[1] >> 4) | xy[2] << 4, 12);
  if (auto delegate = delegate_.lock()) delegate->mouseDidMoveWithIdentifier(identifier, x, y);
}

void V1Iduro::decodeReport(const hid::Peripheral& peripheral,
                           hid::Characteristic& characteristic) {
  if (!characteristic.value()) return;
  // A copy: a delegate call may replace the characteristic's value.
  const hid::BluetoothBytes value = *characteristic.value();
  const std::string& id = peripheral.identifier();
  const auto descriptors = characteristic.descriptors();
  for (const auto& descriptor : descriptors) {
    if (!(descriptor->uuid() == descriptorReportReference())) continue;
    const unsigned reference = reportReference(*descriptor);
    if (reference == xyReport) {
      if (value.size() == 3) sendMove(id, value.data());
    } else if (reference == wheelAndButtonsReport) {
      // Three bytes carry the buttons first and the wheel second. Five bytes carry the buttons,
      // three bytes of movement and then the wheel. Other lengths are ignored and leave the stored
      // buttons untouched.
      if (value.size() != 3 && value.size() != 5) continue;
      if (value.size() == 5) sendMove(id, value.data() + 1);
      const uint8_t buttons = value[0];
      const auto old = static_cast<uint8_t>(buttonsState(characteristic));
      for (unsigned button = 0; button < 3; ++button) {
        const bool now = bitState(buttons, button) != 0;
        // Only changes are sent: going from 0x01 to 0x04 gives mouseUp for button 0, then
        // mouseDown for button 2.
        if (now == (bitState(old, button) != 0)) continue;
        auto delegate = delegate_.lock();
        if (!delegate) continue;
        if (now) {
          delegate->mouseDownWithIdentifier(id, button);
        } else {
          delegate->mouseUpWithIdentifier(id, button);
        }
      }
      // Stored even when no delegate was there to hear the changes, so they are not sent later to
      // a new one.
      setButtonsState(characteristic, buttons);
      // Read as a signed byte, so 0xFF is one step of -1. Zero means no scrolling and sends
      // nothing.
      const auto wheel = static_cast<int8_t>(value.size() == 5 ? value[4] : value[1]);
      if (wheel != 0) {
        if (auto delegate = delegate_.lock()) delegate->wheelDidScrollWithIdentifier(id, wheel);
      }
    }
  }
}

}  // namespace farview

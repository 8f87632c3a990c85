#include "hid/CentralManager.h"

#include "hid/BlueZCentralManager.h"

#include <utility>

namespace hid {
namespace {

CentralManager::Factory& factory() {
  static CentralManager::Factory f;
  return f;
}

}  // namespace

std::shared_ptr<CentralManager> CentralManager::create(
    const std::weak_ptr<CentralManagerDelegate>& delegate) {
  if (factory()) return factory()(delegate);
  return BlueZCentralManager::create(delegate);
}

CentralManager::Factory CentralManager::setFactoryForTesting(Factory f) {
  return std::exchange(factory(), std::move(f));
}

}  // namespace hid

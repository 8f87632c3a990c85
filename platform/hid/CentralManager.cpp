/*
 * Chooses which central a caller gets: the factory installed by a test if there is one, otherwise
 * BlueZ's, with a process-wide switch for error detail kept beside it.
 */
#include "hid/CentralManager.h"

#include "hid/BlueZCentralManager.h"

#include <atomic>
#include <utility>

namespace hid {
namespace {

CentralManager::Factory& factory() {
  static CentralManager::Factory f;
  return f;
}

std::atomic<bool> errorDetail{false};

}  // namespace

std::shared_ptr<CentralManager> CentralManager::create(
    const std::weak_ptr<CentralManagerDelegate>& delegate) {
  if (factory()) return factory()(delegate);
  return BlueZCentralManager::create(delegate);
}

CentralManager::Factory CentralManager::setFactoryForTesting(Factory f) {
  // Handing back the old factory lets a test restore it afterwards.
  return std::exchange(factory(), std::move(f));
}

void CentralManager::setLogsErrorDetail(bool on) { errorDetail = on; }

bool CentralManager::logsErrorDetail() { return errorDetail; }

}  // namespace hid

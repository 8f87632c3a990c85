#include "core/Zozod.h"

#include <mutex>

namespace zozod {
namespace {

std::mutex gMutex;
std::optional<Zozod::Start> gStart;

}  // namespace

void Zozod::startWithAppId(const std::string& appId, const ZozodConfig& config) {
  std::lock_guard lock(gMutex);
  if (gStart) return;
  gStart = Start{appId, config};
}

bool Zozod::isStarted() {
  std::lock_guard lock(gMutex);
  return gStart.has_value();
}

std::optional<Zozod::Start> Zozod::startRecord() {
  std::lock_guard lock(gMutex);
  return gStart;
}

void Zozod::resetForTesting() {
  std::lock_guard lock(gMutex);
  gStart.reset();
}

}  // namespace zozod

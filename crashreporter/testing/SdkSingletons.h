// Puts a fresh instance in place of every process-wide SDK object (the next use makes it).
#pragma once

#include "core/env/ZZDBundle.h"
#include "core/env/ZZDDevice.h"
#include "core/env/ZZDEnvironmentInfo.h"
#include "core/env/ZZDReachability.h"
#include "core/store/ZZDDataManager.h"

namespace zozod::testing {

inline void resetSdkSingletons() {
  if (auto store = ZZDDataManager::exchangeShared(nullptr)) store->waitForFileQueue();
  ZZDDevice::exchangeShared(nullptr);
  ZZDBundle::exchangeShared(nullptr);
  if (auto info = ZZDEnvironmentInfo::exchangeShared(nullptr)) info->disableModule();
  ZZDReachability::exchangeShared(nullptr);
}

}  // namespace zozod::testing

/*
 * Keeps a mutex-guarded map from class name to instance getter, where an unknown name gives null
 * instead of an error.
 */
#include "core/manager/ZZDModule.h"

namespace zozod {

ZZDModuleRegistry& ZZDModuleRegistry::shared() {
  static ZZDModuleRegistry registry;
  return registry;
}

void ZZDModuleRegistry::registerModule(const std::string& className, InstanceGetter instance) {
  std::lock_guard lock(mutex_);
  entries_[className] = std::move(instance);
}

void ZZDModuleRegistry::unregisterModule(const std::string& className) {
  std::lock_guard lock(mutex_);
  entries_.erase(className);
}

bool ZZDModuleRegistry::contains(const std::string& className) const {
  std::lock_guard lock(mutex_);
  return entries_.count(className) != 0;
}

std::shared_ptr<ZZDAbstractModule> ZZDModuleRegistry::instance(const std::string& className) const {
  InstanceGetter getter;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(className);
    if (it == entries_.end()) return nullptr;
    // Copied out so that the getter runs after the lock is released: one that used the registry
    // itself would otherwise deadlock.
    getter = it->second;
  }
  return getter ? getter() : nullptr;
}

}  // namespace zozod

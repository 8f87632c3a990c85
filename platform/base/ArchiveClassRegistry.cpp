#include "base/ArchiveClassRegistry.h"

#include <mutex>

namespace base {

ArchiveClassRegistry& ArchiveClassRegistry::shared() {
  static ArchiveClassRegistry* registry = new ArchiveClassRegistry;
  return *registry;
}

void ArchiveClassRegistry::registerClass(std::string className, ArchivableFactory factory) {
  std::unique_lock lock(mutex_);
  factories_[std::move(className)] = std::move(factory);
}

bool ArchiveClassRegistry::containsClass(std::string_view className) const {
  std::shared_lock lock(mutex_);
  return factories_.find(className) != factories_.end();
}

ArchivableFactory ArchiveClassRegistry::factoryForClass(std::string_view className) const {
  std::shared_lock lock(mutex_);
  auto it = factories_.find(className);
  return it == factories_.end() ? ArchivableFactory() : it->second;
}

}  // namespace base

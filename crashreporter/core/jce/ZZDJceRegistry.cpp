#include "core/jce/ZZDJceRegistry.h"

#include <mutex>

namespace zozod {

ZZDJceRegistry& ZZDJceRegistry::shared() {
  static ZZDJceRegistry registry;
  return registry;
}

void ZZDJceRegistry::add(std::string className, Entry entry) {
  std::unique_lock lock(mutex_);
  entries_.insert_or_assign(std::move(className), std::move(entry));
}

bool ZZDJceRegistry::contains(std::string_view className) const {
  std::shared_lock lock(mutex_);
  return entries_.find(className) != entries_.end();
}

std::shared_ptr<ZZDJceObject> ZZDJceRegistry::makeInitial(std::string_view className) const {
  std::shared_lock lock(mutex_);
  auto it = entries_.find(className);
  return it == entries_.end() ? nullptr : it->second.makeInitial();
}

std::shared_ptr<ZZDJceObject> ZZDJceRegistry::makeEmpty(std::string_view className) const {
  std::shared_lock lock(mutex_);
  auto it = entries_.find(className);
  return it == entries_.end() ? nullptr : it->second.makeEmpty();
}

}  // namespace zozod

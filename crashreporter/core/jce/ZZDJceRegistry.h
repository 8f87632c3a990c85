// Record classes by name, for type descriptions ("OZZDAppInfo") and archives, which name a record
// class in text. Registration is explicit (see registerRuzRecords()), never a side effect of
// static initialisation; registering a class also lets keyed archives build it (and only it,
// when a caller's allow list names it).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/ArchiveClassRegistry.h"
#include "base/KeyedUnarchiver.h"

namespace zozod {

class ZZDJceObject;

class ZZDJceRegistry {
 public:
  struct Entry {
    // A record with its class's initial values.
    std::function<std::shared_ptr<ZZDJceObject>()> makeInitial;
    // A record whose fields are all empty (none, 0, NO), as archives are decoded into.
    std::function<std::shared_ptr<ZZDJceObject>()> makeEmpty;
  };

  static ZZDJceRegistry& shared();

  template <class T>
  void registerClass() {
    add(std::string(T::kClassName), Entry{[] { return T::object(); },
                                          [] {
                                            auto record = T::object();
                                            record->resetToEmpty();
                                            return record;
                                          }});
    base::ArchiveClassRegistry::shared().registerClass(
        std::string(T::kClassName),
        [](base::KeyedUnarchiver& coder) -> std::shared_ptr<base::Archivable> {
          return T::initWithCoder(coder);
        });
  }
  void add(std::string className, Entry entry);

  bool contains(std::string_view className) const;
  std::shared_ptr<ZZDJceObject> makeInitial(std::string_view className) const;
  std::shared_ptr<ZZDJceObject> makeEmpty(std::string_view className) const;

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace zozod

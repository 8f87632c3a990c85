// Modules by class name: a descriptor per module, and the registry that turns a class name into
// the module's instance (its shared instance for the singleton modules, a new object for the
// others). Modules that are not built into this program are simply not registered.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/manager/ZZDAbstractModule.h"

namespace zozod {

class ZZDModuleRegistry {
 public:
  using InstanceGetter = std::function<std::shared_ptr<ZZDAbstractModule>()>;

  static ZZDModuleRegistry& shared();

  // Replaces any earlier entry of that name.
  void registerModule(const std::string& className, InstanceGetter instance);
  void unregisterModule(const std::string& className);
  bool contains(const std::string& className) const;
  // Null when the class is not registered or gives no instance.
  std::shared_ptr<ZZDAbstractModule> instance(const std::string& className) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, InstanceGetter> entries_;
};

class ZZDModule {
 public:
  ZZDModule() = default;
  explicit ZZDModule(std::string className) : className_(std::move(className)) {}

  // The class name when none was set.
  std::string moduleName() const { return moduleName_.empty() ? className_ : moduleName_; }
  void setModuleName(std::string name) { moduleName_ = std::move(name); }
  const std::string& className() const { return className_; }
  void setClassName(std::string name) { className_ = std::move(name); }

  bool operator==(const ZZDModule& other) const { return className_ == other.className_; }
  std::string description() const { return moduleName() + " " + className_; }

 private:
  std::string moduleName_;
  std::string className_;
};

}  // namespace zozod

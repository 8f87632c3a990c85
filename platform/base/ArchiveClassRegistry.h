// Which archived class names this program can build, and how. Decoding never instantiates a class
// by name through any other path: a name without a factory decodes as an OpaqueObject.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/Archivable.h"

namespace base {

class KeyedUnarchiver;

// Builds an object from the coder positioned on its archived state (the coder's decode* methods
// read that object's keys). Returns nullptr, or calls coder.failWithError(), to refuse the data;
// either makes the whole archive decode to nothing.
using ArchivableFactory = std::function<std::shared_ptr<Archivable>(KeyedUnarchiver& coder)>;

class ArchiveClassRegistry {
 public:
  // The process-wide registry that decoding uses unless the caller passes its own.
  static ArchiveClassRegistry& shared();

  // Adds or replaces the factory for `className`. The built-in container names (NSArray,
  // NSDictionary, NSDate, NSString, NSData and their mutable forms) are always decoded as values
  // and never reach a registered factory.
  void registerClass(std::string className, ArchivableFactory factory);
  bool containsClass(std::string_view className) const;
  // The factory for `className`, or an empty function.
  ArchivableFactory factoryForClass(std::string_view className) const;

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::string, ArchivableFactory, std::less<>> factories_;
};

// Registers T under `className` when constructed; meant for a static in T's source file:
//   static const base::ArchiveClassRegistration<Foo> registration("Foo", &Foo::initWithCoder);
template <class T>
class ArchiveClassRegistration {
 public:
  ArchiveClassRegistration(std::string className,
                           std::shared_ptr<T> (*factory)(KeyedUnarchiver& coder)) {
    ArchiveClassRegistry::shared().registerClass(
        std::move(className), [factory](KeyedUnarchiver& coder) -> std::shared_ptr<Archivable> {
          return factory(coder);
        });
  }
};

}  // namespace base

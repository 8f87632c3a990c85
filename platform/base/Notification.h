// What a NotificationCenter delivers.
#pragma once

#include <memory>
#include <string>

#include "base/Value.h"

namespace base {

struct Notification {
  std::string name;
  // The posting object. It may own the object or merely point at it (posts made with a raw
  // pointer); either way object.get() is its identity, which observers' filters compare, and
  // std::static_pointer_cast gets the type back.
  std::shared_ptr<void> object;
  Value userInfo;

  const void* sender() const { return object.get(); }
};

}  // namespace base

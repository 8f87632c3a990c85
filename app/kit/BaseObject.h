// Common ancestor of the app's model objects (session identity records and the like).
#pragma once

namespace farview {

// Models are handed around through pointers to this class or to the interfaces they implement,
// so destruction must go through the most derived class.
class BaseObject {
 public:
  BaseObject() = default;
  BaseObject(const BaseObject&) = default;
  BaseObject& operator=(const BaseObject&) = default;
  virtual ~BaseObject() = default;
};

}  // namespace farview

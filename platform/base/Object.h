// The root of the program's reference types: values attached to an object by key, and callbacks
// run when it is destroyed.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace base {

class Object {
 public:
  using DestroyCallback = std::function<void(const Object& owner)>;

  Object() = default;
  // A copy starts with no attached values and no destroy callbacks of its own.
  Object(const Object&) {}
  Object& operator=(const Object&) { return *this; }
  virtual ~Object();

  // Values attached under a key (any address unique to its user). A strong value lives as long as
  // the object holds it; a weak one reads null once the value is gone. Setting null removes it.
  void setAssociatedValue(const void* key, std::shared_ptr<void> value);
  void setAssociatedWeakValue(const void* key, std::weak_ptr<void> value);
  std::shared_ptr<void> associatedValue(const void* key) const;
  template <typename T>
  std::shared_ptr<T> associatedValue(const void* key) const {
    return std::static_pointer_cast<T>(associatedValue(key));
  }
  // Removes every attached value; the destroy callbacks stay.
  void removeAssociatedValues();

  // Runs, in registration order, when the object is destroyed: after the derived classes' own
  // destructors, before the attached values are released. A callback sees only this base (its
  // identity and attached values), as the rest of the object is already gone.
  void addDestroyCallback(DestroyCallback callback);

 private:
  struct Entry {
    const void* key;
    std::shared_ptr<void> strong;
    std::weak_ptr<void> weak;
    bool isWeak;
  };

  mutable std::mutex lock_;
  std::unique_ptr<std::vector<Entry>> values_;  // made on first use
  std::vector<DestroyCallback> destroyCallbacks_;
};

}  // namespace base

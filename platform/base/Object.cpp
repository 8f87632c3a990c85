#include "base/Object.h"

#include <algorithm>

namespace base {

Object::~Object() {
  std::vector<DestroyCallback> callbacks;
  {
    std::lock_guard guard(lock_);
    callbacks.swap(destroyCallbacks_);
  }
  for (auto& callback : callbacks) callback(*this);
  // The attached values go with the members, after the callbacks have seen them.
}

void Object::setAssociatedValue(const void* key, std::shared_ptr<void> value) {
  std::shared_ptr<void> old;  // released after the lock, in case its destructor touches this
  std::lock_guard guard(lock_);
  if (!values_) values_ = std::make_unique<std::vector<Entry>>();
  auto found = std::find_if(values_->begin(), values_->end(),
                            [&](const Entry& e) { return e.key == key; });
  if (found != values_->end()) {
    old = std::move(found->strong);
    if (!value) {
      values_->erase(found);
      return;
    }
    *found = Entry{key, std::move(value), {}, false};
  } else if (value) {
    values_->push_back(Entry{key, std::move(value), {}, false});
  }
}

void Object::setAssociatedWeakValue(const void* key, std::weak_ptr<void> value) {
  std::shared_ptr<void> old;
  std::lock_guard guard(lock_);
  if (!values_) values_ = std::make_unique<std::vector<Entry>>();
  auto found = std::find_if(values_->begin(), values_->end(),
                            [&](const Entry& e) { return e.key == key; });
  Entry entry{key, nullptr, std::move(value), true};
  if (found != values_->end()) {
    old = std::move(found->strong);
    *found = std::move(entry);
  } else {
    values_->push_back(std::move(entry));
  }
}

std::shared_ptr<void> Object::associatedValue(const void* key) const {
  std::lock_guard guard(lock_);
  if (!values_) return nullptr;
  for (const auto& entry : *values_) {
    if (entry.key == key) return entry.isWeak ? entry.weak.lock() : entry.strong;
  }
  return nullptr;
}

void Object::removeAssociatedValues() {
  std::unique_ptr<std::vector<Entry>> released;
  std::lock_guard guard(lock_);
  released.swap(values_);
}

void Object::addDestroyCallback(DestroyCallback callback) {
  if (!callback) return;
  std::lock_guard guard(lock_);
  destroyCallbacks_.push_back(std::move(callback));
}

}  // namespace base
